/*
 * Decodes a block to floats, picks one input sample for each output position and converts the
 * picks back to 16-bit. The last sample carries over between calls, so blocks must come in stream
 * order.
 */
#include "media/audioresampler.h"

void QAudioResampler::process(const quint8 *input, int inputCount, qint16 *output, int outputCount)
{
    if (!input || !output || inputCount < 1 || outputCount < 1)
        return;

    m_input.resize(size_t(inputCount));
    for (int i = 0; i < inputCount; ++i) {
        const qint16 sample = qint16(quint16(input[2 * i]) | quint16(input[2 * i + 1]) << 8);
        m_input[size_t(i)] = float(double(sample) / 32767.0);
    }

    m_output.resize(size_t(outputCount));
    // With 8 input and 4 output samples the ratio is 2, so the output takes input samples 2, 4, 6
    // and then 7.
    const float ratio = float(inputCount) / float(outputCount);
    int i = 0;
    // Leading positions before the first input sample continue the previous block.
    for (; i < outputCount - 1 && float(i + 1) * ratio < 1.0f; ++i)
        m_output[size_t(i)] = m_lastSample;
    // (i + 1) × ratio stays below inputCount for i < outputCount - 1.
    for (; i < outputCount - 1; ++i)
        m_output[size_t(i)] = m_input[size_t(float(i + 1) * ratio)];
    m_output[size_t(outputCount - 1)] = m_input[size_t(inputCount - 1)];
    m_lastSample = m_input[size_t(inputCount - 1)];

    for (int k = 0; k < outputCount; ++k)
        output[k] = qint16(int(m_output[size_t(k)] * 32767.0f));
}
