// Chords of fretted instruments, re-fingered when a staff is transposed.
// Moving every fret by the interval often leaves notes below the nut, far up
// the neck or spread too wide to play, so a small search tries the shape on
// other strings and puts lost notes back on free strings, keeping the
// arrangement that is cheapest to play.
//
// String 0 is the lowest; a used string's pitch is its fret plus the
// string's offset above string 0's open pitch.  Every check throws
// CNiffWriterError (0, 0) and leaves the element being written unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CGuitarGrid {
public:
    explicit CGuitarGrid(int32_t strings = 6);
    virtual ~CGuitarGrid() = default;

    virtual std::unique_ptr<CGuitarGrid> clone() const;
    // Stores the grid back into element (a slot's stream element of staff).
    virtual void write(const uint8_t* element, int32_t firstFret, int32_t staff);
    virtual void read(const uint8_t* element);

    // Re-fingers the chord moved by semitones; the first fret to show.
    int32_t transpose(int32_t semitones);
    double cost() const;
    double spread() const;
    int32_t gaps() const;
    int32_t firstFret() const;

    int32_t stringCount() const { return strings_; }
    bool valid() const { return valid_; }
    bool used(int32_t string) const { return used_[string] != 0; }
    int32_t fret(int32_t string) const { return frets_[string]; }
    const std::vector<int32_t>& dropped() const { return dropped_; }

    // Direct set-up for callers that already know the chord.
    void setString(int32_t string, int32_t fret);

protected:
    int32_t pitch(int32_t string) const;
    int32_t usedCount() const;
    // Appends a pitch to the dropped list (at most one per string).
    void recordDropped(int32_t pitch);
    void dropString(int32_t string, bool record);
    // A copy with every note moved by offset strings.
    std::unique_ptr<CGuitarGrid> shifted(int32_t offset) const;
    std::unique_ptr<CGuitarGrid> bestShift() const;
    std::unique_ptr<CGuitarGrid> refill(int32_t firstFret) const;
    bool anyNegativeFret() const;
    // The lowest and highest used strings; -1 when none is used.
    void usedRange(int32_t& lowest, int32_t& highest) const;
    void assign(const CGuitarGrid& other);

    int32_t strings_;
    std::vector<int32_t> frets_;
    std::vector<uint8_t> used_;
    std::vector<int32_t> dropped_;
    bool valid_ = true;
};

// A chord element on a tablature staff: one head per string.
class CGuitarTabStaffChord : public CGuitarGrid {
public:
    explicit CGuitarTabStaffChord(int32_t strings) : CGuitarGrid(strings) {}

    std::unique_ptr<CGuitarGrid> clone() const override;
    // Rewrites the chord in its stream, which grows or shrinks behind it.
    void write(const uint8_t* element, int32_t firstFret, int32_t staff) override;
    void read(const uint8_t* element) override;
};

// Re-fingers element (a chord-diagram item or a tablature chord) by
// semitones through a copy of prototype.
void TransposeFretted(const uint8_t* element, int32_t semitones, const CGuitarGrid& prototype,
                      int32_t staff);
