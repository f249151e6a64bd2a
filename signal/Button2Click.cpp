#include "Unit1.h"

#include "ErrorReport.h"
#include "Errors.h"
#include "TestSignal.h"

namespace wavpeek {

void TForm1::Button2Click()
{
    qt::RunGuarded([] {
        const std::uint16_t Result = WriteTestSignal("Sample.wav");
        // A file cut short must not pass for a written one.
        if (Result == wrHeadWriteError || Result == wrDataWriteError)
            throw TError("Cannot write file \"" + FullPathOf("Sample.wav") + "\"");
    });
}

}  // namespace wavpeek
