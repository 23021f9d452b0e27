// The track time base: conversions between seconds, analysis frames and
// sample positions with their exact rounding, the text form of a time, and
// keeping a track's frameCount in step with its contours.  Every subsystem
// converts through these so that the same rounding is used everywhere.
//
// A track index below 0 means g_currentTrack; when that is negative too the
// conversions answer 0 (GetTrackDuration uses track 0).  Callers hold
// g_modelMutex or run where the Parts using them say; nothing here locks.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

// (time + 0.0005) / secondsPerFrame truncated toward zero; 0 when the track's
// secondsPerFrame is 0.
int32_t TimeToFrame(int32_t track, double seconds);
// min(frames, frameCount) x secondsPerFrame; 0 when frameCount is 0.
double FramesToSeconds(uint32_t frames, int32_t track);
uint32_t GetTrackFrameCount(int32_t track);
double GetTrackDuration(int32_t track);
// Current track: the fractional frame of a time (+0.001 s bias), at least 0
// and at most frameCount.
double SecondsToFrame(double seconds);
// Current track: the sample frame of an analysis frame (+0.5001, truncated).
uint32_t FrameToSample(uint32_t frame);
// Current track: the time at the nearest frame boundary (bias 0.5001), >= 0.
double SnapTimeToFrame(double seconds);
// "%d:%05.2f" of minutes and seconds into a buffer of 64 characters; negative
// times show as 0:00.00.
void FormatMinSec(WCHAR* buffer, float seconds);
// (end - start) / (analysedEnd - analysedStart); 1 when the analysed span is
// not positive or the ratio is within 1e-4 of 1.
float NoteStretchRatio(const NoteRecord* note);
// Start frame of a note on a track (TimeToFrame of its start).
int32_t NoteStartFrame(const NoteRecord* note, int32_t track);
// Absolute frame span of a chord entry's contour on a track (0, 0 without a
// contour); with stretch the end follows the note's time-stretch ratio.
void GetContourFrameSpan(const NoteRecord* note, int32_t entry, int32_t* firstFrame,
                         int32_t* endFrame, BOOL stretch, int32_t track);
// The contour of a chord entry (null when none) and the frame made relative to
// the note's start frame on the current track (0 when there is no contour).
int32_t NoteEntryContour(const NoteRecord* note, int32_t entry, int32_t frame,
                         NoteContour** contour);
// Fits frameCount of track to the furthest contour end of its note list 0:
// raised to it, or lowered to it when more than about a second longer (not
// while the track view drags).  Recomputes the view extent for the current
// track when it changed.
void ExtendTrackFrames(uint32_t track);
