#pragma once
// The summary of a two-disc update from a base installation (7 MB processed, 1 MB added on
// C:), as the summary screen shows it: its lines and the runs drawn in navy, positions
// counting each line break as two characters. Shared by the composition test and the test
// of the real control.

#include <string>
#include <utility>
#include <vector>

#include "run/update_state.h"

namespace mendlet::test {

// The state the worked summary is composed from.
inline UpdateState WorkedSummaryState() {
    UpdateState state;
    state.FromVersion = "FIRST";
    state.ToVersion = "1.02";
    state.DiscOneList.resize(3);
    state.DiscTwoList.resize(2);
    state.TotalBytes = 7340032;
    state.SizeDelta = 1572864;
    state.InstallDir = "C:\\Games\\Adventure";
    return state;
}

inline const std::vector<std::string> kWorkedSummaryLines = {
    "* This program will update v1.0 of Tamsel Quorridge to v1.02.",
    "* This update requires Tamsel Quorridge CD# 1 & 2.",
    "* This update will process 7 MB of data and add 1 MB to disc C:\\",
    "",
    "Please insert Tamsel Quorridge CD# 1 (Optionally CD# 2 into other drive).",
    "PRESS 'OK' TO CONTINUE!",
};

inline const std::vector<std::pair<int, int>> kWorkedSummarySpans = {
    {27, 4}, {55, 6}, {103, 10}, {142, 4}, {163, 4}, {176, 3}, {214, 5}, {232, 5}, {258, 23}};

// The whole text, lines joined by CR LF.
inline std::string WorkedSummaryText() {
    std::string whole = kWorkedSummaryLines[0];
    for (size_t i = 1; i < kWorkedSummaryLines.size(); ++i) whole += "\r\n" + kWorkedSummaryLines[i];
    return whole;
}

inline bool InWorkedSummarySpan(int position) {
    for (const auto& [start, length] : kWorkedSummarySpans)
        if (position >= start && position < start + length) return true;
    return false;
}

}  // namespace mendlet::test
