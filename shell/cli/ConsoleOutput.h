#pragma once
// One line of the list action's console output, in the local 8-bit encoding. The text is written as
// data, never read as a format.

#include <QString>

#include <cstdio>

// Writes `text` and a newline to `stream` and flushes it.
void writeConsoleLine(FILE* stream, const QString& text);
