#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

// The program's own modules (Linux): code that the program loads when it first needs it rather
// than at its start.

// Where the module `file` is looked for: fixed places only, found from the executable's own path
// (/proc/self/exe, whatever the current folder or argv[0]): the installed package's private
// folder, then beside the executable (the build folder). Never the current folder, the library
// search path or a path from the environment. Empty before the application object exists.
QStringList programModulePaths(const QString &file);

// Loads the first of `paths` that is a module with the function `entry` and returns that
// function; the module stays loaded for the rest of the run. Null when none is, with what went
// wrong at each place in `problems`.
QFunctionPointer loadProgramModule(const QStringList &paths, const char *entry, QStringList *problems);
