#pragma once

// A library loaded when it is first needed instead of with the program (a system library by
// name, or a module of the program from its folder), and functions taken from it. Every library
// the program links is loaded and bound before its first window; the ones only some actions
// need are loaded this way.

#include <QCoreApplication>
#include <QLibrary>
#include <QString>

#include <mutex>

class TLibraryFunctions {
public:
    // name as QLibrary takes it ("curl"), with the major version of its file (libcurl.so.4).
    TLibraryFunctions(const QString& name, int version);
    // A module of the program, taken from its folder only.
    static TLibraryFunctions ProgramModule(const QString& folder, const QString& name);

    // Sets fn to the library's function of that name, or to null (the first one missing is
    // named in Error()).
    template <class Fn>
    void Resolve(Fn& fn, const char* symbol)
    {
        fn = FLoaded ? reinterpret_cast<Fn>(FLibrary.resolve(symbol)) : nullptr;
        if (!fn) Missing(symbol);
    }

    // Empty when the library and every function asked for were found; otherwise why not.
    QString Error() const { return FError; }

private:
    explicit TLibraryFunctions(const QString& fileName);
    void Load();
    void Missing(const char* symbol);

    QLibrary FLibrary;  // stays loaded when this goes: the functions taken are used on
    bool FLoaded = false;
    QString FError;
};

// A T loaded once (thread-safe) at the first call: load fills it and returns why it could not
// (empty when it could). Null, with error set, when it could not be loaded.
template <class T, class Load>
const T* LoadOnce(Load load, QString& error)
{
    static T loaded;
    static QString loadError;
    static std::once_flag once;
    std::call_once(once, [&] { loadError = load(loaded); });
    error = loadError;
    return loadError.isEmpty() ? &loaded : nullptr;
}

// A module of the program, loaded once from the program's folder at the first call: resolve
// takes its functions into a T. Null, with error set, when it cannot be loaded.
template <class T, class Resolve>
const T* ProgramModuleOnce(const QString& name, Resolve resolve, QString& error)
{
    return LoadOnce<T>(
        [&](T& module) {
            TLibraryFunctions library =
                TLibraryFunctions::ProgramModule(QCoreApplication::applicationDirPath(), name);
            resolve(library, module);
            return library.Error();
        },
        error);
}
