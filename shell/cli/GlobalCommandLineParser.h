#pragma once
// The first look at the process arguments: which action, if any, they name.

#include <QStringList>

enum LaunchMode { LM_GUI = 0, LM_STREAM = 1, LM_QUIT = 2, LM_PAIR = 3, LM_LIST = 4 };

class GlobalCommandLineParser {
  public:
    virtual ~GlobalCommandLineParser() = default;

    // The mode of the first positional argument that is an action word (any letter case); "Invalid
    // action" when positional arguments name none. Without positional arguments: help or version, then
    // "Unknown options", else LM_GUI. The options of the actions are left to their own parsers.
    LaunchMode parse(const QStringList& arguments);
};
