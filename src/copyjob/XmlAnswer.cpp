#include "copyjob/ShellJob.h"

#include "openplatform/XmlDocument.h"

namespace velmora::copyjob {

namespace {

class XmlAnswer final : public AnswerDocument {
public:
    void Load(std::string_view bytes) override {
        // Both options off: the answer as it stands, UTF-8 declarations
        // converted; bytes that do not parse leave the document empty.
        parsed_ = document_.Load(bytes, false, false);
    }
    bool Parsed() const override { return parsed_; }
    std::string GetText(std::string_view path) const override { return document_.GetText(path); }
    int ChildCount(std::string_view path) const override { return document_.ChildCount(path); }

private:
    openplatform::XmlDocument document_;
    bool parsed_ = false;
};

}  // namespace

JobSeams ProgramSeams() {
    JobSeams seams = NetworkSeams();
    seams.newDocument = [] { return std::make_unique<XmlAnswer>(); };
    return seams;
}

}  // namespace velmora::copyjob
