// The job's watermark image as the rendering driver holds it: made from the
// device context's watermark item and job settings, kept in the PDEV.
#pragma once

#include <render/pdev.h>

// Makes the watermark bitmap of width x height at bmpPath for the job of
// pdev (a text item when text is set, else its picture) and keeps it as
// pdev->lpWM, replacing the one it had. No image on failure.
void WM_CreateWMFile(LPCWSTR bmpPath, LONG width, LONG height, PDEV* pdev, BOOL text);
// Frees the job's watermark image.
void Page_FreeWatermark(PDEV* pdev);
// Width and height of the job's watermark image: the output paper when
// pages are scaled onto it (N-up, fit to page), else the page.
void Page_WatermarkSize(const PDEV* pdev, LONG* width, LONG* height);
