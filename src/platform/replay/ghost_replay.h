// What every ghost's replay shares, in the window's ghost process and in the page's worker: when
// a recording that runs out mid-game is given up, what its start is refused for, and whether the
// picture changed since it was last handed over.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "machine/planescreen.h"
#include "machine/textscreen.h"

// A game that goes on this long (about ten minutes of play) after its recording has run out
// never ends: the ghost stops there.
constexpr std::int64_t kGhostPollsAfterRecording = 180000;

// Why a ghost's game may not race, at its start: a recording made with another data set than
// the one it found (an empty recorded digest names none).
inline std::optional<std::string> ghostStartRefusal(const std::string& recordedDataSet,
                                                    const std::string& foundDataSet) {
    if (!recordedDataSet.empty() && recordedDataSet != foundDataSet) {
        return "the recording was made with another data set";
    }
    return std::nullopt;
}

// The picture a ghost handed over last: the planes and the text screen's count of changes.
class ShownPicture {
public:
    bool differsFromTheScreen() const {
        return std::memcmp(planes_->planes, gPlaneScreen.planes, sizeof gPlaneScreen.planes) != 0 ||
               planes_->hidden != gPlaneScreen.hidden || text_ != gTextScreen.changeCount();
    }
    void takeTheScreen() {
        *planes_ = gPlaneScreen;
        text_ = gTextScreen.changeCount();
    }

private:
    std::unique_ptr<PlaneScreen> planes_ = std::make_unique<PlaneScreen>();
    std::uint64_t text_ = 0;
};
