#include "Export.h"

#include "Commands.h"
#include "Summary.h"

#include <array>
#include <cstdio>

namespace wavpeek::inspect {

namespace {

std::string Quoted(const std::string& Field)
{
    if (Field.find_first_of(",\"\r\n") == std::string::npos)
        return Field;
    std::string Out = "\"";
    for (const char C : Field)
        Out += C == '"' ? std::string("\"\"") : std::string(1, C);
    return Out + '"';
}

const char* Yes(bool Carried)
{
    return Carried ? "yes" : "no";
}

}  // namespace

void WriteCsv(const std::vector<TFileRow>& Rows, std::ostream& Out)
{
    Out << "file,status,format,channels,sample_rate,bits,duration,size,bext,ixml,cue,md5,error\r\n";
    for (const TFileRow& R : Rows) {
        const bool Known = R.State != TState::Unreadable && R.Channels != 0;
        const auto Number = [&](std::uint64_t N) { return Known ? std::to_string(N) : std::string(); };
        Out << Quoted(R.Path) << ',' << StateName(R.State) << ',' << Quoted(R.Format) << ',' << Number(R.Channels)
            << ',' << Number(R.SampleRate) << ',' << Number(R.Bits) << ','
            << (R.Seconds ? collection::Duration(*R.Seconds) : std::string()) << ',' << R.Size << ',' << Yes(R.Bext)
            << ',' << Yes(R.Ixml) << ',' << Yes(R.Cue) << ',' << Yes(R.Md5) << ',' << Quoted(R.Error) << "\r\n";
    }
}

int WriteJsonLines(const std::vector<TFileRow>& Rows, std::ostream& Out, std::ostream& Err)
{
    if (Rows.empty())
        return 0;
    std::vector<std::string> Args{"check", "--json", "--"};
    for (const TFileRow& R : Rows)
        Args.push_back(R.Path);
    return cli::Run(Args, Out, Err);
}

}  // namespace wavpeek::inspect
