/*
 * Reads a tool window's place from an ini section, pulling it back so its whole frame lies on the
 * window's current screen, and writes the current place back. Both use the client geometry without
 * the frame; the border is added only for the fit.
 */
#include "tools/FormPlace.h"

#include "platform/IniFile.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

void ReadFormPlace(QWidget& form, const TIniFile& ini, const QString& section)
{
    const QRect r = form.geometry();
    QRect place(ini.ReadInteger(section, "Left", r.left()), ini.ReadInteger(section, "Top", r.top()),
                ini.ReadInteger(section, "Width", r.width()), ini.ReadInteger(section, "Height", r.height()));
    // A place kept on a larger screen, or a size larger than this screen, would leave part of
    // the window, and what a finger needs there, out of reach.
    if (const QScreen* screen = form.screen()) {
        const QRect room = screen->availableGeometry();
        const QRect frame = form.frameGeometry();
        // The frame's thickness on each side, so the fit covers the title bar and edges too.
        const QMargins border(r.left() - frame.left(), r.top() - frame.top(), frame.right() - r.right(),
                              frame.bottom() - r.bottom());
        QRect outer = place.marginsAdded(border);
        outer.setSize(outer.size().boundedTo(room.size()));
        // Example: room 0..1919, outer width 800 at left 1500: min(1500, 1120) puts it at 1120.
        outer.moveLeft(std::max(room.left(), std::min(outer.left(), room.right() + 1 - outer.width())));
        outer.moveTop(std::max(room.top(), std::min(outer.top(), room.bottom() + 1 - outer.height())));
        place = outer.marginsRemoved(border);
        // The minimum size wins over a smaller screen.
        place.setSize(place.size().expandedTo(form.minimumSize()));
    }
    form.setGeometry(place);
}

void WriteFormPlace(const QWidget& form, TIniFile& ini, const QString& section)
{
    const QRect r = form.geometry();
    ini.WriteInteger(section, "Left", r.left());
    ini.WriteInteger(section, "Top", r.top());
    ini.WriteInteger(section, "Width", r.width());
    ini.WriteInteger(section, "Height", r.height());
}
