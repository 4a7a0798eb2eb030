#include "copyjob/ShellJob.h"

// The answer reader is the program's XML document reader; a tree without it
// has no reader to give, and a job then refuses to start.
#if __has_include("openplatform/XmlDocument.h")
#include "openplatform/XmlDocument.h"
#define VELMORA_HAVE_XML_DOCUMENT 1
#endif

namespace velmora::copyjob {

#ifdef VELMORA_HAVE_XML_DOCUMENT
namespace {

class XmlAnswer final : public AnswerDocument {
public:
    void Load(std::string_view bytes) override {
        // Both options off: the answer as it stands, UTF-8 declarations
        // converted; bytes that do not parse leave the document empty.
        document_.Load(bytes, false, false);
    }
    std::string GetText(std::string_view path) const override { return document_.GetText(path); }
    int ChildCount(std::string_view path) const override { return document_.ChildCount(path); }

private:
    openplatform::XmlDocument document_;
};

}  // namespace
#endif

JobSeams ProgramSeams() {
    JobSeams seams = NetworkSeams();
#ifdef VELMORA_HAVE_XML_DOCUMENT
    seams.newDocument = [] { return std::make_unique<XmlAnswer>(); };
#endif
    return seams;
}

}  // namespace velmora::copyjob
