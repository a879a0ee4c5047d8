#pragma once

// A system library loaded when it is first needed instead of with the program, and functions
// taken from it. Every library the program links is loaded and bound before its first window;
// the ones only some actions need are loaded this way.

#include <QLibrary>
#include <QString>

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
