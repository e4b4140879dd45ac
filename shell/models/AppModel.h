#pragma once
// The app grid of one host: one row per app the page shows, placed by lower-cased name as apps arrive,
// kept in step with the host record row by row (never reset), with box art, the running flag and the
// user's hidden and direct-launch marks. The host record is read under its read lock and the marks are
// changed under its write lock. GUI thread only.

#include "BoxArtManager.h"
#include "ComputerManager.h"
#include "Session.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUrl>

class AppModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Roles {
        NameRole = Qt::UserRole,
        RunningRole,
        BoxArtRole,
        HiddenRole,
        AppIdRole,
        DirectLaunchRole,
        AppCollectorGameRole,
    };

    explicit AppModel(QObject* parent = nullptr);

  signals:
    // The host went offline or became unpaired.
    void computerLost();

  private slots:
    void handleComputerStateChanged(NvComputer* computer);
    void handleBoxArtLoaded(NvComputer* computer, NvApp app, QUrl image);

  public:
    // Takes the host at `computerIndex` of the registry's list (not owned) and builds the rows; hidden
    // apps get rows only when `showHiddenGames`. An index outside that list leaves the model empty.
    Q_INVOKABLE void initialize(ComputerManager* computerManager, int computerIndex, bool showHiddenGames);
    // A session for the shown row's app with the default preferences, without a parent (QML owns it);
    // null for a row outside the list.
    Q_INVOKABLE Session* createSessionForApp(int appIndex);
    // The first shown row marked for direct launch, else -1.
    Q_INVOKABLE int getDirectLaunchAppIndex();
    // The running game's ID as last seen, 0 for none.
    Q_INVOKABLE int getRunningAppId();
    // The name of the running app in the host's full list; a null string when none runs or none has it.
    Q_INVOKABLE QString getRunningAppName();
    // Asks the registry to quit the host's running app; the outcome is its quitAppCompleted.
    Q_INVOKABLE void quitRunningApp();
    // Changes the row's app's mark in the host record; the row follows through the registry's
    // announcement. A row outside the list does nothing, as for setAppDirectLaunch.
    Q_INVOKABLE void setAppHidden(int appIndex, bool hidden);
    // Setting the mark clears it on every other app of the host; clearing it leaves the others.
    Q_INVOKABLE void setAppDirectLaunch(int appIndex, bool directLaunch);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  private:
    // Diffs `newList` (the host's full list) into the rows, announcing each change for its one row.
    void updateAppList(const QList<NvApp>& newList);
    // The app of a shown row; null, with a warning naming `call`, when the row is outside the list.
    const NvApp* appAt(int appIndex, const char* call) const;

    // Mutable: reading the box-art role may queue a fetch.
    mutable BoxArtManager m_BoxArtManager;
    ComputerManager* m_ComputerManager = nullptr;
    NvComputer* m_Computer = nullptr;
    QList<NvApp> m_AllApps;
    QList<NvApp> m_VisibleApps;
    int m_CurrentGameId = 0;
    bool m_ShowHiddenGames = false;
};
