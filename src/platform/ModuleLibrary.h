#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

// A library of this application that is opened on first use instead of at
// start: it carries a feature's heavy dependencies (the text-recognition
// engine, the update's signature check and unpacking), so that they load only
// when the feature runs. A module is libparlino_<name>.so in the installed
// tree's lib folder (or the build's), loaded once and kept for the process.
namespace ModuleLibrary {

// The lib folder beside the program's own folder (bin/ when installed), and,
// for a program that runs from the build tree (tests, benchmarks), the build's
// lib folder. An installed program never looks into a build tree. Without
// programFolder, the lib folder is the one of the tree this process started
// from, also once a self-update has moved that tree and put another in its
// place.
QStringList searchFolders(const QString &programFolder = QString());

// The exported function `symbol` of the module `name`, looked for in the
// folders in order. Null, with the reason in error, when the module is
// missing, cannot be loaded (damaged, a dependency missing) or lacks the
// function. Any thread.
QFunctionPointer resolve(const QString &name, const char *symbol, QString *error,
                         const QStringList &folders = searchFolders());

} // namespace ModuleLibrary
