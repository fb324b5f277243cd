/*
 * Appends one header block to the log, keeping what is already there; only the date line goes
 * through formatting.
 */
#include "app/log_header.h"

#include <string>

#include "foundation/text_writer.h"
#include "platform/platform.h"

int WriteLogHeader(const char16_t* commandLine) {
    TextFileWriter log;
    if (!log.Open(u"Update.log", TextFileWriter::Mode::kAppend, kPlatShareAll)) return 0;
    const std::u16string equals(70, u'='), dashes(70, u'-');
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    log.Write(equals.c_str());
    log.Write(u"\n");
    log.Write(commandLine);  // verbatim: a "%" here is an ordinary character
    log.Write(u"\n");
    // Month first, with zeros filling two places: five past seven in the morning ends the line as
    // "07:05".
    log.Print(u"Date and Time: %02d/%02d/%4d %02d:%02d\n", now.month, now.day, now.year, now.hour,
              now.minute);
    log.Write(dashes.c_str());
    log.Write(u"\n");
    return log.Close();
}
