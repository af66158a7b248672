// Pictures of the display the program runs on (the private Xvfb screen), for the tour.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace scenario::wine {

// Saves the screen, or the part of it in `area`, as a 24-bit bitmap file; false when it could not.
bool SaveScreen(const std::wstring& path, const std::optional<RECT>& area = std::nullopt);

// A visible balloon of the notification area, in any program of the session.
bool BalloonShown();

// The visible tooltip window of any program of the session that is a balloon (or is not one);
// none if no such tooltip shows.
HWND ShownTooltip(bool balloon);

// What a tooltip window of another program shows now, in UTF-8.
std::string TooltipText(HWND tooltip);

}  // namespace scenario::wine
