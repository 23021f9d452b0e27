// An ALSA configuration of the test's own, for the real ALSA back end without
// sound hardware: "test_out" writes what is played to a file (raw, over a
// "null" slave) and "test_in" captures from a file, teeing it to another.
// ALSA_CONFIG_PATH points at it while the object lives.  Header-only.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace test_signals {

class AlsaFilePcmConfig {
public:
    // Linux paths: the configuration file, the played file, the capture
    // source and the file capture tees to.
    AlsaFilePcmConfig(const std::string& config, const std::string& played,
                      const std::string& source, const std::string& teed) {
        std::ofstream(config)
            << "pcm.null { type null }\n"
            << "pcm.test_out { type file slave.pcm \"null\" format \"raw\" file \"" << played
            << "\" }\n"
            << "pcm.test_in { type file slave.pcm \"null\" format \"raw\" file \"" << teed
            << "\" infile \"" << source << "\" }\n";
        const char* old = std::getenv("ALSA_CONFIG_PATH");
        hadOld_ = old != nullptr;
        if (old) oldConfig_ = old;
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    }
    ~AlsaFilePcmConfig() {
        if (hadOld_)
            setenv("ALSA_CONFIG_PATH", oldConfig_.c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
    }
    AlsaFilePcmConfig(const AlsaFilePcmConfig&) = delete;
    AlsaFilePcmConfig& operator=(const AlsaFilePcmConfig&) = delete;

private:
    std::string oldConfig_;
    bool hadOld_ = false;
};

}  // namespace test_signals
