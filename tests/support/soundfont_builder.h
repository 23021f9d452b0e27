// Writes the smallest useful SoundFont 2 file for tests: one 16-bit mono
// sample with a sustain loop, one instrument playing it over the whole
// keyboard, one preset (bank 0, program 0) holding that instrument.
// Header-only; every record is written field by field, little-endian.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

struct SoundfontSample {
    std::vector<int16_t> frames;
    uint32_t sampleRate = 44100;
    uint32_t loopStart = 0;  // frame of the sustain loop's first frame
    uint32_t loopEnd = 0;    // frame just after the loop
    uint8_t rootKey = 60;    // the key that plays the sample at its own pitch
};

// A sine of `cycles` whole periods at `hz`, looped over its middle half, at
// amplitude (1.0 = full scale).  hz must divide the rate for the loop to be
// seamless; the caller picks them so.
inline SoundfontSample SineSample(uint32_t sampleRate, uint32_t hz, uint32_t cycles,
                                  uint8_t rootKey, double amplitude) {
    SoundfontSample sample;
    sample.sampleRate = sampleRate;
    sample.rootKey = rootKey;
    const uint32_t period = sampleRate / hz;
    sample.frames.resize(size_t(period) * cycles);
    for (size_t i = 0; i < sample.frames.size(); ++i)
        sample.frames[i] = int16_t(
            std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * double(i) / double(period))));
    sample.loopStart = period * (cycles / 4);
    sample.loopEnd = period * (cycles - cycles / 4);
    return sample;
}

class SoundfontBuilder {
public:
    explicit SoundfontBuilder(SoundfontSample sample) : sample_(std::move(sample)) {}

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> info;
        Chunk(info, "ifil", {2, 0, 1, 0});  // version 2.01
        Chunk(info, "isng", Text("EMU8000", 8));
        Chunk(info, "INAM", Text("Test tones", 12));

        std::vector<uint8_t> smpl;
        for (int16_t frame : sample_.frames) Put(smpl, uint16_t(frame), 2);
        smpl.resize(smpl.size() + 46 * 2, 0);  // the silence every sample must end with
        std::vector<uint8_t> sdta;
        Chunk(sdta, "smpl", smpl);

        std::vector<uint8_t> pdta;
        std::vector<uint8_t> phdr;
        PresetHeader(phdr, "Tone", 0, 0, 0);
        PresetHeader(phdr, "EOP", 0, 0, 1);
        Chunk(pdta, "phdr", phdr);
        Chunk(pdta, "pbag", Bags(1));
        Chunk(pdta, "pmod", std::vector<uint8_t>(10, 0));
        std::vector<uint8_t> pgen;
        Generator(pgen, kInstrument, 0);
        Generator(pgen, 0, 0);
        Chunk(pdta, "pgen", pgen);
        std::vector<uint8_t> inst;
        InstrumentHeader(inst, "Tone", 0);
        InstrumentHeader(inst, "EOI", 1);
        Chunk(pdta, "inst", inst);
        Chunk(pdta, "ibag", Bags(2));
        Chunk(pdta, "imod", std::vector<uint8_t>(10, 0));
        std::vector<uint8_t> igen;
        Generator(igen, kSampleModes, 1);  // loop while the key is held
        Generator(igen, kSampleId, 0);     // the zone's last generator
        Generator(igen, 0, 0);
        Chunk(pdta, "igen", igen);
        std::vector<uint8_t> shdr;
        SampleHeader(shdr, "Sine", sample_);
        SampleHeader(shdr, "EOS", SoundfontSample{{}, 0, 0, 0, 0});
        Chunk(pdta, "shdr", shdr);

        std::vector<uint8_t> body = {'s', 'f', 'b', 'k'};
        List(body, "INFO", info);
        List(body, "sdta", sdta);
        List(body, "pdta", pdta);
        std::vector<uint8_t> out;
        Chunk(out, "RIFF", body);
        return out;
    }

    bool Write(const std::string& path) const {
        const std::vector<uint8_t> bytes = Bytes();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(out);
    }

private:
    static constexpr uint16_t kInstrument = 41, kSampleId = 53, kSampleModes = 54;

    static void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
    }
    // A zero-padded name field of `size` bytes.
    static std::vector<uint8_t> Text(const std::string& text, size_t size) {
        std::vector<uint8_t> out(text.begin(), text.end());
        out.resize(size, 0);
        return out;
    }
    static void Chunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
        out.insert(out.end(), id, id + 4);
        Put(out, uint32_t(data.size()), 4);
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() % 2) out.push_back(0);
    }
    static void List(std::vector<uint8_t>& out, const char* type,
                     const std::vector<uint8_t>& data) {
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        Chunk(out, "LIST", body);
    }
    // The zone list of a header with one zone: the zone from generator 0, then
    // the terminal record at the count of generators the zone holds.
    static std::vector<uint8_t> Bags(uint16_t terminalGenerator) {
        std::vector<uint8_t> out;
        Put(out, 0, 2);  // the zone's first generator
        Put(out, 0, 2);  // and modulator
        Put(out, terminalGenerator, 2);
        Put(out, 0, 2);
        return out;
    }
    static void Generator(std::vector<uint8_t>& out, uint16_t op, uint16_t amount) {
        Put(out, op, 2);
        Put(out, amount, 2);
    }
    static void PresetHeader(std::vector<uint8_t>& out, const std::string& name, uint16_t program,
                             uint16_t bank, uint16_t bag) {
        const std::vector<uint8_t> field = Text(name, 20);
        out.insert(out.end(), field.begin(), field.end());
        Put(out, program, 2);
        Put(out, bank, 2);
        Put(out, bag, 2);
        Put(out, 0, 4);  // library, genre, morphology: reserved
        Put(out, 0, 4);
        Put(out, 0, 4);
    }
    static void InstrumentHeader(std::vector<uint8_t>& out, const std::string& name, uint16_t bag) {
        const std::vector<uint8_t> field = Text(name, 20);
        out.insert(out.end(), field.begin(), field.end());
        Put(out, bag, 2);
    }
    static void SampleHeader(std::vector<uint8_t>& out, const std::string& name,
                             const SoundfontSample& sample) {
        const std::vector<uint8_t> field = Text(name, 20);
        out.insert(out.end(), field.begin(), field.end());
        Put(out, 0, 4);  // start, end: frames in the smpl chunk
        Put(out, uint32_t(sample.frames.size()), 4);
        Put(out, sample.loopStart, 4);
        Put(out, sample.loopEnd, 4);
        Put(out, sample.sampleRate, 4);
        Put(out, sample.rootKey, 1);
        Put(out, 0, 1);                              // pitch correction, cents
        Put(out, 0, 2);                              // linked sample
        Put(out, sample.frames.empty() ? 0 : 1, 2);  // mono
    }

    SoundfontSample sample_;
};

}  // namespace testsupport
