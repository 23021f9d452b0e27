// Smoothing of a job's pitch tracks after tracking: fundamentals and levels
// smoothed, one inharmonicity per group and the harmonic frequencies from it,
// onsets, the harmonic measurement, the cut at the block's reach, levels that
// the spectral background explains lowered, and groups split where their
// harmonic levels change abruptly.  Then the worker's finishing steps before
// the tracks are published.  Works on the open harmonic tracks (kind 1);
// frames are job-relative.
//
// Threads: the analysis worker that owns the context.  Only the new group ids
// and serials of a split are shared (under g_trackIdMutex).
#pragma once

#include <cstdint>

#include "engine/pitch/pitch_track.h"

struct AnalysisContext;

// Head flag of a track made by a group split.
constexpr uint8_t kTrackSplit = 0x04;
// An inharmonicity below this (1 / (1108.2978515625 x 575)) counts as none.
constexpr float kLeastInharmonicity = 1.5692e-6f;

// Every stage in order, after TrackPitchCandidates.
void SmoothPitchTracks(AnalysisContext* context);
// The worker's steps between smoothing and publication: the frame index
// rebuilt, high harmonics' level peaks limited, and the output range
// first .. end - 1 marked (flag kPointMeasured) by UnifyGroupPan.
void FinishBlockTracks(AnalysisContext* context, uint32_t first, uint32_t end);

// Stage 1: each point that is not finalised gets its fundamental smoothed
// (triangular weights) and its level averaged (L + 1 points before it, L - 1
// after, L = frames(0.35)); points with measureCount 0 get phases -1.
void SmoothTrackFundamentalsAndLevels(AnalysisContext* context);
// Groups that started in the core get one B (inharmonicity sum over level sum
// of their tracks) and the points from the core start their harmonic
// frequencies n f0 ((n^2 - 1) B + 1).
void SetGroupInharmonicity(AnalysisContext* context);
// Onset marks: each track's first point, and the peak of every rise of more
// than 7 dB over the lowest level of the 50 ms before; at least 0.2 s apart.
void MarkTrackOnsets(AnalysisContext* context);
// Stage 8: below 250 Hz, levels of points on strong background lowered.
void CorrectBackgroundLevels(AnalysisContext* context);
// Stage 10: groups split where the harmonic level change between two frames
// exceeds 1.3 times the larger group level.
void SplitGroupsOnLevelChange(AnalysisContext* context);
// Clears flag kPointMeasured on every open track's points, then gives each
// group's entries of the frames first .. end - 1 their level-weighted mean pan
// and marks them kPointMeasured.
void UnifyGroupPan(AnalysisContext* context, uint32_t first, uint32_t end);
// Harmonics above 8 at 1250 Hz or more: a level peak above both sides of its
// neighbourhood is lowered to the higher side (unless the frequency moves).
void LimitHighHarmonicLevels(AnalysisContext* context, PitchTrack* tracks, uint32_t count);
// The stereo position of two channel levels; 0 with the one analysed channel.
int16_t PanOfLevels(double levelA, double levelB);
