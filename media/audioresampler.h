#pragma once

// Brings a block of 16-bit PCM audio from the sample rate of a camera's audio
// to the rate the sound device accepts, by picking the nearest earlier input
// sample for each output position (no interpolation). The last input sample
// of a block is kept, so that the leading output positions of the next block
// (when the output has more samples than the input) continue from it.
//
// Thread: belongs to one audio player and is used on its thread; no lock.

#include <QtGlobal>

#include <vector>

class QAudioResampler
{
public:
    // Converts inputCount little-endian 16-bit samples of input to
    // outputCount samples in output. A block with fewer than one input or
    // output sample is not converted: nothing is written and the kept
    // sample does not change.
    void process(const quint8 *input, int inputCount, qint16 *output, int outputCount);

    // The last input sample of the previous block, as a float (0 at first).
    float lastSample() const { return m_lastSample; }

private:
    std::vector<float> m_input;
    std::vector<float> m_output;
    float m_lastSample = 0.0f;
};
