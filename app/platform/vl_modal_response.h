// The answers of the application-modal windows of the action editors: OK, Apply or a pick ends
// with okResponse, Cancel or Close (and Escape) with cancelResponse, the window's title-bar button
// with stopResponse. Callers act only on okResponse.
#pragma once

namespace vlmodal {

inline constexpr int okResponse = 1;
inline constexpr int cancelResponse = 0;
inline constexpr int stopResponse = -1000;

}  // namespace vlmodal
