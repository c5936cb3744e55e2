#pragma once

#include "plugin_api/vestrel_plugin.h"

// The DOCX exporter as a plugin. It registers nothing: while it is active, the export dialog
// offers "Word (.docx)", and the export itself lives with the other exporters.
class DocxExporterPlugin : public VestrelPlugin {};

// The LaTeX exporter as a plugin; like the DOCX exporter it only switches its format on.
class LaTeXExporterPlugin : public VestrelPlugin {};
