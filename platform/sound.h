#pragma once

#include <string_view>

#include "platform/background_job.h"

namespace tovrin {

// The program's sounds. Play returns at once while the sound plays as a background job of the
// player's; a sound asked for while one plays is not laid over it. The player waits for the one
// playing (under half a second) when it goes.
class SoundPlayer {
  public:
    // Plays the sound of that name (letter case ignored). The program carries one, "loadok", the
    // completion chime. An unknown name, or a session without a sound server, plays nothing and
    // reports nothing.
    void Play(std::string_view name);

  private:
    BackgroundJob job_;
};

}  // namespace tovrin
