/*
 * Lets test scripts drive native state: it scripts the doubles, reads back the calls they
 * recorded, and loads the program's main window in an engine of its own. Values for the tunnel,
 * stream menu, sessions and model rows are first made plain, so that what is stored does not
 * depend on the engine that made it. Sessions and launchers belong to this object while scripts
 * hold bare pointers to them. Opening a window discards the previous window's sessions and session
 * script, so both have to be set up after the window is open.
 */
#include "QmlTestSupport.h"

#include "AppModelDouble.h"
#include "AutoUpdateChecker.h"
#include "ComputerManagerDouble.h"
#include "ComputerModelDouble.h"
#include "PairLauncherDouble.h"
#include "QmlEvaluation.h"
#include "QuitLauncherDouble.h"
#include "ReleaseServer.h"
#include "SdlGamepadKeyNavigationDouble.h"
#include "SessionDouble.h"
#include "StreamingPreferences.h"
#include "StreamLauncherDouble.h"
#include "StreamMenuDouble.h"
#include "SystemPropertiesDouble.h"
#include "TarnetTunnelDouble.h"
#include "TestCertificateAuthority.h"
#include "UpdateCheckerDouble.h"
#include "VirtualGamepad.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>

namespace {
// Values passed between the test file's engine and the main window's as they would come from native
// code: script values (QJSValue, bound to the engine that made them) become plain variants, and
// objects travel as plain QObject pointers, never under the metatype of a type that a document
// declared. Such a metatype belongs to the engine that compiled the document and dies with it, so a
// value that kept it would be destroyed through freed memory when the other engine collects it.
QVariant plainVariant(const QVariant& value) {
    // A script array becomes a QVariantList and a script object a QVariantMap, so the result goes
    // round again to reach what is nested, such as the item in [{a: item}].
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        return plainVariant(value.value<QJSValue>().toVariant());
    }
    // Only the variant's type changes here; it still points to the same object and does not own
    // it.
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        return QVariant::fromValue(value.value<QObject*>());
    }
    // A map that is already native may still hold script values or typed pointers, so each entry
    // is converted as well; the list below is treated alike.
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            it.value() = plainVariant(it.value());
        }
        return map;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList list = value.toList();
        for (QVariant& item : list) {
            item = plainVariant(item);
        }
        return list;
    }
    return value;
}

QVariantMap plainMap(const QVariantMap& map) {
    return plainVariant(map).toMap();
}
} // namespace

// Hooks this object into process-wide places: the handlers for web links, the application's event
// filter and the session factory of AppModelDouble. The destructor takes the handlers and the
// factory back, and Qt drops the filter with the object.
QmlTestSupport::QmlTestSupport(const Doubles& doubles)
    : systemProperties(doubles.systemProperties), gamepadNavigation(doubles.gamepadNavigation),
      computerManager(doubles.computerManager), tunnel(doubles.tunnel), streamMenu(doubles.streamMenu),
      gamepad(doubles.gamepad), updateChecker(std::make_unique<UpdateCheckerDouble>()) {
    // Qt calls the handler by its name, so renaming openUrl would still compile but web links
    // would no longer reach it.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    // One signal may find several connections waiting, so the loop drains the queue and counts
    // each one. The socket is closed at once, but deleted only when control is back in the event
    // loop.
    connect(&listener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            socket->close();
            socket->deleteLater();
            ++connections;
            emit listenerConnectionsChanged();
        }
    });
    QCoreApplication::instance()->installEventFilter(this);
    // The script is read when a session is made and is not used up: each session made through this
    // factory gets the same one until setNextSessionScript replaces it or the window is destroyed.
    AppModelDouble::setSessionFactory([this] {
        QObject* session = createSession(false);
        scriptSession(session, nextSessionScript);
        return session;
    });
}

// The factory's lambda captures this object, so it is removed before the members it uses go away.
QmlTestSupport::~QmlTestSupport() {
    AppModelDouble::setSessionFactory({});
    closeMainWindow();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// Installing or removing a translator sends LanguageChange to the application. The main window has
// its own engine, which must be told to evaluate its translated strings again. The event is passed
// on, not consumed, and without an open window nothing extra happens.
bool QmlTestSupport::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange && windowEngine) {
        windowEngine->retranslate();
    }
    return QObject::eventFilter(watched, event);
}

void QmlTestSupport::setWindowColor(const QColor& color) {
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::All, QPalette::Window, color);
    QGuiApplication::setPalette(palette);
}

void QmlTestSupport::clearOpenedUrls() {
    urls.clear();
    emit openedUrlsChanged();
}

// Starts listening on the first call, on a free port of the loopback address that the system picks
// because 0 is asked for. Later calls give the same port; 0 as a result means that listening
// failed.
int QmlTestSupport::listenerPort() {
    if (!listener.isListening() && !listener.listen(QHostAddress::LocalHost, 0)) {
        qWarning("The counting listener could not listen: %s", qPrintable(listener.errorString()));
        return 0;
    }
    return listener.serverPort();
}

bool QmlTestSupport::setSystemProperty(const QString& name, const QVariant& value) {
    return systemProperties->setFact(name, value);
}

void QmlTestSupport::setDisplays(const QVariantList& nativeResolutions, const QVariantList& refreshRates) {
    systemProperties->nativeResolutions.clear();
    for (const QVariant& rect : nativeResolutions) {
        systemProperties->nativeResolutions << rect.toRect();
    }
    // The safe areas start out equal to the full resolutions, so setSafeAreas has to be called
    // after setDisplays, or its values are overwritten here.
    systemProperties->safeAreaResolutions = systemProperties->nativeResolutions;
    systemProperties->refreshRates.clear();
    for (const QVariant& rate : refreshRates) {
        systemProperties->refreshRates << rate.toInt();
    }
}

void QmlTestSupport::setSafeAreas(const QVariantList& safeAreaResolutions) {
    systemProperties->safeAreaResolutions.clear();
    for (const QVariant& rect : safeAreaResolutions) {
        systemProperties->safeAreaResolutions << rect.toRect();
    }
}

// The first call only takes a snapshot of the writable properties; later calls write that snapshot
// back. It therefore has to run once before a test changes a preference, or the changed value
// becomes the one restored.
void QmlTestSupport::resetPreferences() {
    StreamingPreferences* preferences = StreamingPreferences::instance();
    const QMetaObject* meta = preferences->metaObject();
    // Read before the loop, because the first insertion makes the snapshot non-empty and would
    // turn the remaining properties from reading to writing.
    const bool firstCall = preferencesSnapshot.isEmpty();
    const StreamingPreferences::Language language = preferences->language;
    // Starting at the offset skips the properties inherited from the base classes, such as
    // objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable()) {
            continue;
        }
        if (firstCall) {
            preferencesSnapshot.insert(QLatin1String(property.name()), property.read(preferences));
        } else {
            property.write(preferences, preferencesSnapshot.value(QLatin1String(property.name())));
        }
    }
    preferences->save();
    // The translation is reinstalled only when the restored language differs from the one in use
    // on entry.
    if (preferences->language != language) {
        preferences->retranslate();
    }
}

// Parses the settings file itself, so a test sees the text as written, without QSettings
// converting types or resolving escapes. The line count="3" under [view] gives the key
// "view/count" with the string 3. A file that cannot be opened gives an empty map.
QVariantMap QmlTestSupport::storedSettings() const {
    QFile file(QSettings().fileName());
    QVariantMap values;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return values;
    }
    QString section;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips blank lines, lines without an equals sign (-1) and lines with nothing before it
        // (0).
        if (equals <= 0) {
            continue;
        }
        QString value = line.mid(equals + 1);
        // The length check keeps a lone quotation mark, which is both first and last character,
        // from being taken for a quoted value.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
            value = value.mid(1, value.size() - 2);
        }
        const QString key = line.left(equals);
        // QSettings writes keys that have no group under [General], so those keep their bare name
        // and match the key a caller would pass to QSettings.
        values.insert(section == QLatin1String("General") ? key : section + QLatin1Char('/') + key, value);
    }
    return values;
}

void QmlTestSupport::setConnectedGamepads(int count) {
    gamepadNavigation->connectedGamepads = count;
}

// The pad is there only when the setup attached a virtual one; otherwise the call does nothing and
// answers false.
bool QmlTestSupport::setGamepadButton(const QString& name, bool down) {
    return gamepad != nullptr && gamepad->setButton(name, down);
}

// -1 stands for no pad.
int QmlTestSupport::gamepadButtonState(const QString& name) const {
    return gamepad != nullptr ? gamepad->buttonState(name) : -1;
}

// Empties the records of the shared doubles only. The calls kept by sessions and launchers, and
// the opened links, stay as they are; clearOpenedUrls handles the latter.
void QmlTestSupport::clearCalls() {
    gamepadNavigation->calls.clear();
    computerManager->calls.clear();
    systemProperties->calls.clear();
    ComputerModelDouble::calls().clear();
    AppModelDouble::calls().clear();
    streamMenu->calls.clear();
    updateChecker->calls.clear();
    tunnel->reports.clear();
}

void QmlTestSupport::sendKey(QObject* window, int key) {
    auto* target = qobject_cast<QWindow*>(window);
    if (!target) {
        qWarning("sendKey: not a window");
        return;
    }
    // Both events are delivered synchronously, so their effects are in place on return, and they
    // can live on the stack because sendEvent does not take ownership. They carry no text: they
    // suit navigation and shortcuts but type no character.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QGuiApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QGuiApplication::sendEvent(target, &release);
}

void QmlTestSupport::setSetting(const QString& key, const QVariant& value) {
    QSettings().setValue(key, value);
}

void QmlTestSupport::resetStreamMenu() {
    streamMenu->reset();
}

void QmlTestSupport::setStreamMenuSnapshot(const QVariantMap& snapshot) {
    streamMenu->scriptedSnapshot = plainMap(snapshot);
}

void QmlTestSupport::setStreamMenuRefuses(bool refuses) {
    streamMenu->refuseQuality = refuses;
}

QString QmlTestSupport::environment(const QString& name) const {
    return qEnvironmentVariable(name.toUtf8().constData());
}

// Gives the family Qt really picks, which differs from the requested one when that font is not
// available.
QString QmlTestSupport::resolvedFamily(const QString& family) const {
    return QFontInfo(QFont(family)).family();
}

// -1 tells a file that does not exist from an empty one, which gives 0.
qint64 QmlTestSupport::fileSize(const QString& path) const {
    const QFileInfo file(path);
    return file.exists() ? file.size() : -1;
}

QStringList QmlTestSupport::gamepadCalls() const {
    return gamepadNavigation->calls;
}

QStringList QmlTestSupport::computerManagerCalls() const {
    return computerManager->calls;
}

QStringList QmlTestSupport::systemPropertiesCalls() const {
    return systemProperties->calls;
}

void QmlTestSupport::openUrl(const QUrl& url) {
    urls << url.toString();
    emit openedUrlsChanged();
}

// Loads main.qml in a fresh engine and returns its root object, or null when loading fails. An
// earlier window is destroyed first, and with it its sessions and the session script. Launchers
// survive, so one made beforehand can be handed in through the context.
QObject* QmlTestSupport::openMainWindow(const QVariantMap& context, const QString& screen) {
    destroyMainWindow();
    windowEngine = std::make_unique<QQmlEngine>();
    // In a plain QQmlEngine, Qt.quit() and Qt.exit() merely emit these signals, so the test
    // process keeps running and the request is counted instead. Qt.quit() counts as exit code 0.
    connect(windowEngine.get(), &QQmlEngine::quit, this, [this] {
        ++quits;
        lastExitCode = 0;
        emit quitCountChanged();
    });
    connect(windowEngine.get(), &QQmlEngine::exit, this, [this](int code) {
        ++quits;
        lastExitCode = code;
        emit quitCountChanged();
    });
    QQmlContext* root = windowEngine->rootContext();
    root->setContextProperty(QStringLiteral("testSupport"), this);
    root->setContextProperty(QStringLiteral("releaseChecker"), updateChecker.get());
    // Motion as the test files' own context has it.
    const QString reduceUiMotion = qEnvironmentVariable("TW_REDUCE_UI_MOTION");
    if (reduceUiMotion == QLatin1String("true") || reduceUiMotion == QLatin1String("false")) {
        root->setContextProperty(QStringLiteral("reduceUiMotion"), reduceUiMotion == QLatin1String("true"));
    }
    root->setContextProperty(QStringLiteral("invitationStartup"), false);
    root->setContextProperty(QStringLiteral("runConfigChecks"), false);
    root->setContextProperty(QStringLiteral("initialView"), QStringLiteral("qrc:/gui/PcView.qml"));
    // The caller's entries come last so that they can replace the defaults above, such as
    // initialView.
    for (auto it = context.begin(); it != context.end(); ++it) {
        root->setContextProperty(it.key(), it.value());
    }
    // Counting starts anew for each window; the exit code stays -1 until the window asks to quit.
    quits = 0;
    lastExitCode = -1;
    emit quitCountChanged();
    QQmlComponent component(windowEngine.get(), QUrl(QStringLiteral("qrc:/gui/main.qml")));
    // Creation is split in two so that the window can be put on its screen before completeCreate
    // finishes it and the Component.onCompleted handlers run.
    QObject* created = component.beginCreate(root);
    if (!created) {
        qWarning("The main window did not load: %s", qPrintable(component.errorString()));
        windowEngine.reset();
        return nullptr;
    }
    // A screen name that matches nothing leaves the window where the platform puts it.
    for (QScreen* candidate : QGuiApplication::screens()) {
        auto* window = qobject_cast<QQuickWindow*>(created);
        if (window && candidate->name() == screen) {
            // The platform assigns a window to the screen that holds its position.
            window->setScreen(candidate);
            window->setPosition(candidate->geometry().topLeft());
        }
    }
    component.completeCreate();
    // A parentless object returned to a script would otherwise belong to that script's engine,
    // whose garbage collector could delete the window that destroyMainWindow deletes as well.
    QJSEngine::setObjectOwnership(created, QJSEngine::CppOwnership);
    mainWindow = created;
    return created;
}

// The launchers go after the window, whose bindings may still refer to them.
void QmlTestSupport::closeMainWindow() {
    destroyMainWindow();
    launchers.clear();
}

// The order matters: the window goes before the engine that runs its bindings, and the sessions go
// last because the window may use them until it is gone. With no window open, this still clears
// the sessions and the script.
void QmlTestSupport::destroyMainWindow() {
    delete mainWindow;
    mainWindow = nullptr;
    windowEngine.reset();
    // The script may name a session of the closed window.
    nextSessionScript.clear();
    sessions.clear();
}

// A failed evaluation logs a warning and gives an invalid variant. The result is made plain
// because it may come from the window's engine and go to the test file's.
QVariant QmlTestSupport::evaluate(QObject* object, const QString& expression) {
    QString error;
    const QVariant value = twtest::evaluateInDocument(object, expression, &error);
    if (!error.isEmpty()) {
        qWarning("evaluate(%s): %s", qPrintable(expression), qPrintable(error));
    }
    return plainVariant(value);
}

bool QmlTestSupport::isInstance(QObject* object, const QString& typeName) {
    QQmlContext* context = QQmlEngine::contextForObject(object);
    if (!context) {
        return false;
    }
    // The type name is looked up in the object's own document, so it has to be one that this
    // document can see. The expression yields a function instead of an answer, so the object can
    // be passed in as an argument; for Button it reads (function (o) { return o instanceof Button
    // }).
    QQmlExpression test(context, object,
                        QStringLiteral("(function (o) { return o instanceof %1 })").arg(typeName));
    QJSValue check = test.evaluate().value<QJSValue>();
    if (test.hasError() || !check.isCallable()) {
        qWarning("isInstance(%s): %s", qPrintable(typeName), qPrintable(test.error().toString()));
        return false;
    }
    return check.call({context->engine()->toScriptValue(object)}).toBool();
}

// Calls the function openInvitation on the window's root object. Functions declared in QML take
// their untyped arguments as QVariant, which is why the map is wrapped in one. A root object
// without such a function ends in the same warning as a missing window.
void QmlTestSupport::deliverInvitation(const QVariantMap& invitation) {
    if (!mainWindow || !QMetaObject::invokeMethod(mainWindow, "openInvitation",
                                                  Q_ARG(QVariant, QVariant(plainMap(invitation))))) {
        qWarning("deliverInvitation: no main window to deliver to");
    }
}

void QmlTestSupport::setDevices(const QVariantList& rows) {
    ComputerModelDouble::setRows(plainVariant(rows).toList());
}

void QmlTestSupport::updateDevice(int row, const QVariantMap& values) {
    ComputerModelDouble::updateRow(row, plainMap(values));
}

void QmlTestSupport::completePairing(const QVariant& error) {
    ComputerModelDouble::completePairing(error);
}

void QmlTestSupport::setNextPin(const QString& pin) {
    ComputerModelDouble::setNextPin(pin);
}

// Makes a session that this object owns until the window is closed or replaced; pointers held by
// scripts are dangling after that. With diagnostic set, the session is also handed to
// ComputerModelDouble.
QObject* QmlTestSupport::createSession(bool diagnostic) {
    auto session = std::make_unique<SessionDouble>();
    QJSEngine::setObjectOwnership(session.get(), QJSEngine::CppOwnership);
    if (diagnostic) {
        ComputerModelDouble::setDiagnosticSession(session.get());
    }
    // Moving the unique_ptr moves only the ownership, so the pointer registered above stays valid,
    // as do those handed out earlier when the container grows.
    sessions.push_back(std::move(session));
    return sessions.back().get();
}

// An object that is not a session double gives an empty list, just like a session without calls.
QStringList QmlTestSupport::sessionCalls(QObject* session) const {
    auto* recorded = qobject_cast<SessionDouble*>(session);
    return recorded ? recorded->calls : QStringList();
}

void QmlTestSupport::setTunnel(const QVariantMap& values) {
    tunnel->setState(plainMap(values));
}

void QmlTestSupport::resetTunnel() {
    tunnel->reset();
}

void QmlTestSupport::refreshTunnel() {
    tunnel->refresh();
}

QVariantMap QmlTestSupport::tunnelTelemetryReads() const {
    return tunnel->telemetryReads();
}

// Opening attaches this object in the place of a session, since the menu is opened here without a
// stream. The record is cleared afterwards, so that it starts with what the test does and not with
// this preparation.
void QmlTestSupport::setStreamMenuOpen(bool open) {
    if (open) {
        streamMenu->attachSession(this);
        streamMenu->openMenu();
    } else {
        streamMenu->reset();
    }
    streamMenu->calls.clear();
}

void QmlTestSupport::offerUpdate(const QString& version, const QString& url) {
    updateChecker->offer(version, url);
}

void QmlTestSupport::withdrawUpdate() {
    updateChecker->withdraw();
}

void QmlTestSupport::completeComputerAdd(bool success, bool blocked) {
    emit computerManager->computerAddCompleted(success, blocked);
}

// Offers a release to the real update checker through a local server. The server and the checker
// are made on the first call and reused; each call replaces the answer and the stored settings, so
// the latest version counts.
QObject* QmlTestSupport::releaseCheckerOffering(const QString& version) {
    if (!releaseServer) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // The server's certificate is issued by the test authority, so that authority joins the
        // default configuration, which applies to the whole process, before the checker is made.
        configuration.addCaCertificates(QSslCertificate::fromData(twtest::testCaCertificatePem()));
        QSslConfiguration::setDefaultConfiguration(configuration);
        releaseServer = std::make_unique<twtest::ReleaseServer>();
        realReleaseChecker = std::make_unique<AutoUpdateChecker>();
        QJSEngine::setObjectOwnership(realReleaseChecker.get(), QJSEngine::CppOwnership);
    }
    // Version 2.4.0 is answered as the tag v2.4.0, neither draft nor prerelease, with a single
    // uploaded file.
    releaseServer->answer(twtest::ReleaseAnswer::Body,
                          (QStringLiteral(R"({"draft":false,"prerelease":false,"tag_name":"v%1","assets":)"
                                          R"([{"name":"Pebblecast-Client-Setup.exe","state":"uploaded",)"
                                          R"("size":1024}]})")
                               .arg(version))
                              .toStdString());
    QSettings settings;
    settings.setValue(QStringLiteral("updates/releaseQueryUrl"),
                      QString::fromLatin1(releaseServer->queryUrl()));
    settings.setValue(QStringLiteral("updates/releaseWebUrl"),
                      QStringLiteral("https://releases.example/client"));
    // Forgets a dismissal left by an earlier test.
    settings.remove(QStringLiteral("updates/dismissedClientVersion"));
    return realReleaseChecker.get();
}

QStringList QmlTestSupport::computerModelCalls() const {
    return ComputerModelDouble::calls();
}

QStringList QmlTestSupport::streamMenuCalls() const {
    return streamMenu->calls;
}

QStringList QmlTestSupport::updateCheckerCalls() const {
    return updateChecker->calls;
}

QStringList QmlTestSupport::copiedReports() const {
    return tunnel->reports;
}

// Makes the launcher double for "stream", "quit" or "pair"; another action logs a warning and
// gives null. This object keeps the launcher until closeMainWindow, and C++ ownership keeps a
// script's garbage collector from deleting it first.
QObject* QmlTestSupport::createLauncher(const QString& action) {
    std::unique_ptr<QObject> launcher;
    if (action == QLatin1String("stream")) {
        launcher = std::make_unique<StreamLauncherDouble>();
    } else if (action == QLatin1String("quit")) {
        launcher = std::make_unique<QuitLauncherDouble>();
    } else if (action == QLatin1String("pair")) {
        launcher = std::make_unique<PairLauncherDouble>();
    } else {
        qWarning("createLauncher: no action %s", qPrintable(action));
        return nullptr;
    }
    QJSEngine::setObjectOwnership(launcher.get(), QJSEngine::CppOwnership);
    launchers.push_back(std::move(launcher));
    return launchers.back().get();
}

// The launcher doubles are told apart by trying each type in turn. Null or a foreign object
// matches none and gives an empty list.
QStringList QmlTestSupport::launcherCalls(QObject* launcher) const {
    if (auto* stream = qobject_cast<StreamLauncherDouble*>(launcher)) {
        return stream->calls;
    }
    if (auto* quit = qobject_cast<QuitLauncherDouble*>(launcher)) {
        return quit->calls;
    }
    if (auto* pair = qobject_cast<PairLauncherDouble*>(launcher)) {
        return pair->calls;
    }
    return {};
}

void QmlTestSupport::setApps(const QVariantList& rows, int runningId, const QString& runningName) {
    AppModelDouble::setRows(plainVariant(rows).toList(), runningId, runningName);
}

void QmlTestSupport::updateApp(int row, const QVariantMap& values) {
    AppModelDouble::updateRow(row, plainMap(values));
}

void QmlTestSupport::loseComputer() {
    AppModelDouble::loseComputer();
}

void QmlTestSupport::completeQuit(const QVariant& error) {
    emit computerManager->quitAppCompleted(plainVariant(error));
}

// Applies to sessions that AppModelDouble asks for from now on; those that already exist keep
// their script.
void QmlTestSupport::setNextSessionScript(const QVariantMap& script) {
    nextSessionScript = plainMap(script);
}

// Scripts one existing session; the session factory uses it too, on each session it makes.
void QmlTestSupport::scriptSession(QObject* session, const QVariantMap& script) {
    if (auto* scripted = qobject_cast<SessionDouble*>(session)) {
        scripted->script(plainMap(script));
    } else {
        qWarning("scriptSession: not a session double");
    }
}

void QmlTestSupport::emitSessionSignals(QObject* session, const QVariantList& entries) {
    if (auto* scripted = qobject_cast<SessionDouble*>(session)) {
        scripted->emitQueued(plainVariant(entries).toList());
    } else {
        qWarning("emitSessionSignals: not a session double");
    }
}

// The newest session, whether a test or the factory made it, or null when there is none.
QObject* QmlTestSupport::lastSession() const {
    return sessions.empty() ? nullptr : sessions.back().get();
}

// Writes a picture whose colour tells the position: red grows from left to right and green from
// top to bottom, so scaling or cropping shows. With a width of 100, red is 0 at x = 0, 127 at x =
// 50 and 252 at x = 99, by integer division.
QString QmlTestSupport::writeBoxArt(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(255 * x / width, 255 * y / height, 128));
        }
    }
    // The name holds only the size, so a second call with the same size overwrites the file with
    // the same picture.
    const QString path = boxArtFolder.filePath(QStringLiteral("art-%1x%2.png").arg(width).arg(height));
    // A failed write only logs a warning; the address is returned all the same and then names a
    // file that may not exist.
    if (!image.save(path)) {
        qWarning("writeBoxArt: cannot write %s", qPrintable(path));
    }
    return QUrl::fromLocalFile(path).toString();
}

QStringList QmlTestSupport::appModelCalls() const {
    return AppModelDouble::calls();
}
