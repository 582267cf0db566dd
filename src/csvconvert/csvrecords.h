#pragma once
// The conversion reads its records as every reader of other programs' text files does.

#include "platform/textrecords.h"

namespace ConvertCSVtoMDB {

using TextRecords::CodePage;
using TextRecords::CsvRecordReader;
using TextRecords::DecodeCsvText;
using TextRecords::FileCodePage;
using TextRecords::Utf8CopyOfUtf16;
using TextRecords::SplitCsvFields;
using TextRecords::Utf8Check;

} // namespace ConvertCSVtoMDB
