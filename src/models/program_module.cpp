#include "models/program_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <memory>
#include <vector>

namespace {

// The modules loaded, kept until the program ends (QLibrary's end does not unload them).
std::vector<std::unique_ptr<QLibrary>> &loadedModules()
{
    static std::vector<std::unique_ptr<QLibrary>> modules;
    return modules;
}

} // namespace

QStringList programModulePaths(const QString &file)
{
    if (!QCoreApplication::instance())
        return {}; // no program path to start from
    const QDir programFolder(QCoreApplication::applicationDirPath());
    return {QDir::cleanPath(programFolder.filePath(QStringLiteral(ORVANE_MODULE_DIR "/") + file)),
            programFolder.filePath(file)};
}

QFunctionPointer loadProgramModule(const QStringList &paths, const char *entry, QStringList *problems)
{
    for (const QString &path : paths) {
        const QFileInfo file(path);
        if (!file.isAbsolute()) {
            problems->append(path + QStringLiteral(": not an absolute path"));
            continue;
        }
        if (!file.isFile()) {
            problems->append(path + QStringLiteral(": no such file"));
            continue;
        }
        auto library = std::make_unique<QLibrary>(path);
        if (!library->load()) {
            problems->append(library->errorString());
            continue;
        }
        if (const QFunctionPointer function = library->resolve(entry)) {
            // Loaded for the rest of the run: the module's code may still run (a job finishing, an
            // object it made) until the program ends.
            loadedModules().push_back(std::move(library));
            return function;
        }
        problems->append(path + QStringLiteral(": not the module looked for (no %1)").arg(QLatin1String(entry)));
        library->unload();
    }
    if (problems->isEmpty())
        problems->append(QStringLiteral("no place to look for it"));
    return nullptr;
}
