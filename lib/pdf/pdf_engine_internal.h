#pragma once

// For the files of the PDF engine layer only (never include it elsewhere): the engine's one MuPDF
// context and the worker thread on which every MuPDF call runs. Code that uses the context must
// run on that worker, and follows pdf_engine.cpp's rule for fz_try blocks: only C calls and
// objects constructed before the block inside it.

#include "core/serial_worker.h"

extern "C" {
#include <mupdf/fitz.h>
}

namespace inkshade::detail {

SerialWorker& pdfEngineWorker();
// Valid on the engine's worker only.
fz_context* pdfEngineContext();

}  // namespace inkshade::detail
