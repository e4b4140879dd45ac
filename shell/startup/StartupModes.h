#pragma once
// Step 32: what each launch mode prepares before the main QML loads (or, for the list action, instead
// of it).

#include "GlobalCommandLineParser.h"

#include <QString>
#include <QStringList>

#include <memory>

class ComputerManager;
class QObject;

struct ModeSetup {
    // The page the main window shows first; empty in the list mode.
    QString initialView;
    // The action's launcher, a child of the application object; null in the graphical mode.
    QObject* launcher = nullptr;
    // The list mode's own registry; null in the other modes.
    std::unique_ptr<ComputerManager> listManager;
};

// Parses the action's arguments (a parser ends the process on help and errors) and creates its
// launcher with `application` as parent. In LM_LIST it also creates the registry and executes the list
// launcher with it.
ModeSetup prepareLaunchMode(LaunchMode mode, const QStringList& arguments, QObject* application);
