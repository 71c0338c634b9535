/*
 * Conformance a document declares that limits how it may be written.
 * PDF/A-1 (ISO 19005-1) is based on PDF 1.4, PDF/X-1a and PDF/X-3
 * (ISO 15930-1, -3, -4, -6) on PDF 1.3 and 1.4: none of them allows object
 * streams or cross-reference streams. Later parts (PDF/A-2, PDF/X-4) do.
 */
#ifndef MORVEL_ANALYZE_CONFORMANCE_H
#define MORVEL_ANALYZE_CONFORMANCE_H

#include "analyze/page_tree.h"
#include "load/document.h"

namespace morvel {

// Whether the document must keep the default form: the catalog's
// /Metadata stream (XMP, unfiltered or FlateDecode) declares pdfaid:part
// 1, or a GTS_PDFXVersion there (the pdfx and pdfxid schemas) or in the
// document information dictionary names PDF/X-1, X-1a or X-3.
bool forbids_object_streams(const document& doc, const page_tree& tree);

}  // namespace morvel

#endif
