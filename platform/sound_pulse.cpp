/*
 * Plays the program's one built-in chime through PulseAudio's simple API, on the player's
 * background job. Play ignores unknown names and drops any request while a job still runs. The job
 * synthesizes the wave, writes it and drains the stream, so the job lasts as long as the sound.
 */
#include "platform/sound.h"

#include "common/text_helpers.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tovrin {

namespace {

// Samples per second of the mono, 16-bit little-endian stream set up in Play.
constexpr std::uint32_t kRate = 22050;

// The completion chime: two bell-like notes, a fifth apart, each fading out.
std::vector<std::int16_t> LoadOkWave() {
    std::vector<std::int16_t> samples;
    const struct {
        double frequency;
        double seconds;
    } notes[] = {{880.0, 0.16}, {1318.5, 0.30}};
    for (const auto& note : notes) {
        // 0.16 × 22050 gives 3528 samples and 0.30 × 22050 gives 6615, so 10143 in all, about 0.46
        // s.
        const auto count = static_cast<std::size_t>(note.seconds * kRate);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kRate;
            // The attack min(1, 400t) reaches full level at 2.5 ms, which avoids a click. The
            // decay exp(−9t) falls to about 0.07 by 0.3 s.
            const double envelope = std::exp(-t * 9.0) * std::min(1.0, t * 400.0);
            const double tone = std::sin(2 * std::numbers::pi * note.frequency * t) +
                                0.3 * std::sin(4 * std::numbers::pi * note.frequency * t);
            // The tone's peak is at most 1.3, so 9000 × 1.3 = 11700 stays within the int16 range.
            samples.push_back(static_cast<std::int16_t>(9000.0 * envelope * tone));
        }
    }
    return samples;
}

}  // namespace

void SoundPlayer::Play(std::string_view name) {
    if (!EqualsIgnoreCase(name, "loadok") || job_.IsRunning()) {
        return;
    }
    job_.Start([](const CancelToken&) -> BackgroundJob::Step {
        const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "Tovrin", PA_STREAM_PLAYBACK, nullptr, "loadok",
                                          &format, nullptr, nullptr, &error);
        if (!stream) {
            return {};  // no sound server in this session
        }
        const std::vector<std::int16_t> wave = LoadOkWave();
        pa_simple_write(stream, wave.data(), wave.size() * sizeof(std::int16_t), &error);
        // Blocks until the whole sound has played, so the stream is not freed mid-sound.
        pa_simple_drain(stream, &error);
        pa_simple_free(stream);
        return {};
    });
}

}  // namespace tovrin
