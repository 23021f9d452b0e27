// Broadband hits: frames where the sound's top octaves (2 to 16 kHz) rise at
// once and hold noise rather than a harmonic series, as a drum or other hit
// does.  The run's end uses them to tell the pitch lines that such a hit
// leaves from the notes played with it (HideHitTrace).
//
// The finder sees the run's samples as the wave-data thread posts its jobs,
// each sample once, in order, at the track's hop; it keeps two frames of band
// energies and the hit times.  Times are seconds on the track's analysed time
// line (sample 0 of the run is 0 s), a hit's time the centre of the first
// frame that rises.
//
// Threads: the wave-data thread only (it posts the jobs and runs the run's
// end), so nothing here takes a lock.
#pragma once

#include <cstdint>
#include <vector>

// Starts a run's finder: forgets the samples and hits of the last run.
// rate in Hz, hop in samples (0: half a frame).
void ResetBroadbandHits(double rate, uint32_t hop);
// Takes count samples whose first is sample `first` of the run (negative:
// before the run's start, skipped); samples already taken are skipped, so a
// job's overlap with the previous one may be passed again.  Full-scale 32768.
void FeedBroadbandHits(const float* samples, int64_t first, uint32_t count);
// The hit times found so far, ascending.
const std::vector<double>& BroadbandHitTimes();
// Whether a hit lies from `before` seconds before `seconds` to `after`
// seconds after it.
bool IsNearBroadbandHit(double seconds, double before, double after);

// The test behind the finder, on one frame's power spectrum (bins 0..N/2 of
// an N-point FFT at `rate`) and the top-band energies of the two frames
// before it (empty: no history yet, never a hit).  Writes the frame's band
// energies to `bands`.  Exposed for tests.
bool IsBroadbandHitFrame(const std::vector<double>& power, uint32_t fftLength, double rate,
                         const std::vector<double>& previous, const std::vector<double>& before,
                         std::vector<double>* bands);
