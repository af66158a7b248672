// Pictures of the display the program runs on (the private Xvfb screen), for the tour.
#pragma once

#include <string>

namespace scenario::wine {

// Saves the whole screen as a 24-bit bitmap file; false when it could not.
bool SaveScreen(const std::wstring& path);

// A visible balloon of the notification area, in any program of the session.
bool BalloonShown();

}  // namespace scenario::wine
