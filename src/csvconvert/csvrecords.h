#pragma once
// The conversion reads its records as every reader of other programs' text files does.

#include "platform/textrecords.h"

namespace ConvertCSVtoMDB {

using TextRecords::CsvRecordReader;
using TextRecords::DecodeCsvText;
using TextRecords::IsUtf8File;
using TextRecords::SplitCsvFields;
using TextRecords::Utf8Check;

} // namespace ConvertCSVtoMDB
