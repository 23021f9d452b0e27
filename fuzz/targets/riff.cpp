// The RIFF chunk walk of the multimedia file layer over any bytes: find the
// RIFF form, descend into every chunk and list, read what each claims to
// hold, ascend.  Nothing may be read past the file or loop for ever.
#include "fuzz/support/fuzz_target.h"
#include "platform/win32.h"

namespace {

void Walk(HMMIO file, const MMCKINFO* parent, int depth, int& budget) {
    MMCKINFO chunk{};
    char buffer[256];
    while (budget-- > 0 && mmioDescend(file, &chunk, parent, 0) == 0) {
        if (depth < 4 &&
            (chunk.ckid == FOURCC_LIST || chunk.ckid == mmioFOURCC('R', 'I', 'F', 'F'))) {
            Walk(file, &chunk, depth + 1, budget);
        } else {
            const LONG want =
                chunk.cksize < sizeof buffer ? LONG(chunk.cksize) : LONG(sizeof buffer);
            mmioRead(file, buffer, want);
        }
        if (mmioAscend(file, &chunk, 0) != 0) return;
        chunk = MMCKINFO{};
    }
}

int FuzzRiff(const uint8_t* data, size_t size) {
    melvanta_fuzz::ResetProgramState();
    std::u16string path = melvanta_fuzz::WriteScratchFile("in.riff", data, size);
    HMMIO file = mmioOpenW(path.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!file) return 0;
    MMCKINFO riff{};
    if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) == 0) {
        int budget = 4096;
        Walk(file, &riff, 0, budget);
    }
    mmioSeek(file, 0, SEEK_SET);
    MMCKINFO wave{};
    wave.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(file, &wave, nullptr, MMIO_FINDRIFF) == 0) {
        MMCKINFO data{};
        data.ckid = mmioFOURCC('d', 'a', 't', 'a');
        mmioDescend(file, &data, &wave, MMIO_FINDCHUNK);
    }
    mmioClose(file, 0);
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("riff", FuzzRiff)
