#include "speech/CaptureTake.h"

bool CaptureTake::open(const QString &path)
{
    return m_resampler.isValid() && m_writer.open(path);
}

CaptureTake::Output CaptureTake::process(const float *samples, qsizetype frames)
{
    Output output{m_meter.add(samples, frames), m_resampler.process(samples, frames)};
    // A failed write is remembered by the writer and reported by finish();
    // the chunk still goes out, as the live transcript does not depend on it.
    if (!output.chunk.isEmpty())
        m_writer.append(output.chunk);
    return output;
}

bool CaptureTake::finish()
{
    return m_writer.finish();
}

QString CaptureTake::errorString() const
{
    if (!m_resampler.isValid())
        return QStringLiteral("no resampler for this rate");
    return m_writer.errorString();
}
