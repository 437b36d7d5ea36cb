#pragma once

#include <cstddef>

// What the PDF reader's library exports (see PdfTextModule.cpp); plain C, so that the loader
// finds it by name.
extern "C" {

// Receives each page's text, UTF-8, in order; pages that fail to open are left out.
using HalvernPdfPageSink = void (*)(void *context, const char *utf8, std::size_t size);
using HalvernPdfPageTexts = int (*)(const char *path, HalvernPdfPageSink page, void *context);

// 1 once every page was handed to `page`; 0 for a file that is not a readable, unlocked PDF.
int halvern_pdf_page_texts(const char *path, HalvernPdfPageSink page, void *context);
}

#define HALVERN_PDF_PAGE_TEXTS_SYMBOL "halvern_pdf_page_texts"
