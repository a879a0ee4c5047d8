#pragma once

// Screen work belongs to the main (GUI) thread: a widget made, shown or changed on another
// thread is lost or crashes the program. The places that build windows (message boxes, the
// progress overlay, forms) and start background tasks ask here first; off the main thread
// they refuse, and the check says so as a Qt warning ("... outside the GUI thread"), which
// the tests turn into a failure.

// True on the main thread, and when there is no application object.
bool OnGuiThread();

// OnGuiThread(); when false, warns "<what> outside the GUI thread".
bool CheckGuiThread(const char* what);
