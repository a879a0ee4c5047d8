/*
 * Hands the library name "pelmora_media" to ProgramModuleOnce together with a step that fills each
 * entry point of TMediaModule by its exported name; when no module comes back, the error text is
 * prefixed so it can be shown to the user.
 */
#include "engine/MediaModule.h"

#include "platform/LibraryFunctions.h"

const TMediaModule* MediaModule(QString& error)
{
    const TMediaModule* module = ProgramModuleOnce<TMediaModule>(
        QStringLiteral("pelmora_media"),
        [](TLibraryFunctions& library, TMediaModule& m) {
            library.Resolve(m.NewSound, "PelmoraNewMediaSound");
            library.Resolve(m.NewRecorder, "PelmoraNewMediaRecorder");
            library.Resolve(m.Cameras, "PelmoraCameras");
            library.Resolve(m.NewCameraFeed, "PelmoraNewCameraFeed");
            library.Resolve(m.NewVideoView, "PelmoraNewVideoView");
            library.Resolve(m.PlayVideo, "PelmoraPlayVideo");
            library.Resolve(m.StopVideo, "PelmoraStopVideo");
        },
        error);
    if (!module) error = QStringLiteral("The media module cannot be loaded: ") + error;
    return module;
}
