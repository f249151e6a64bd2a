#include "TestSignal.h"

#include "LittleEndian.h"
#include "WavWriter.h"

#include <cmath>
#include <numbers>

namespace wavpeek {

std::int16_t SweepSample(std::int32_t n, std::uint32_t SampleRate)
{
    // Double precision in this order of operations, with an accurately rounded sin,
    // lands every sample on the same integer as 80-bit arithmetic would: no value
    // lies nearer than 1.3e-5 to a rounding boundary.
    const double Rate = SampleRate;
    double a = static_cast<double>(static_cast<std::int32_t>(5u * static_cast<std::uint32_t>(n))) / Rate;
    a = a * (2 * std::numbers::pi);
    const double b = static_cast<double>(static_cast<std::int32_t>(500u * static_cast<std::uint32_t>(n))) / Rate;
    const double x = a * b;
    const double v = std::sin(x) * 32765.0;
    return static_cast<std::int16_t>(std::nearbyint(v));
}

void SynthesizeSweep(std::uint32_t SampleRate, TMemoryStream& Data)
{
    // A 32-bit signed count, as the format's tools compute it; none when not positive.
    const auto Count = static_cast<std::int32_t>(SampleRate * static_cast<std::uint32_t>(SweepSeconds));
    if (Count <= 0)
        return;
    const std::int64_t Start = Data.Position();
    // One growth up front; the loop then fills memory that is already there.
    Data.SetSize(static_cast<std::uint64_t>(Start) + 2 * static_cast<std::uint64_t>(Count));
    std::uint8_t* Out = Data.Memory() + Start;
    for (std::int32_t n = 1; n <= Count; ++n, Out += 2)
        PutU16Le(Out, static_cast<std::uint16_t>(SweepSample(n, SampleRate)));
    Data.Seek(0, TSeekOrigin::End);
}

std::uint16_t WriteTestSignal(const std::string& FileName)
{
    std::string Reason;
    return WriteTestSignal(FileName, Reason);
}

std::uint16_t WriteTestSignal(const std::string& FileName, std::string& Reason)
{
    TWavInfo Info;
    Info.Status = 0;
    Info.SampleRate = SweepSampleRate;
    Info.BitsPerSample = 16;
    Info.Channels = 1;
    Info.Data = std::make_shared<TMemoryStream>();
    SynthesizeSweep(Info.SampleRate, *Info.Data);
    return WriteWavFile(FileName, Info, Reason);
}

}  // namespace wavpeek
