#include "app/text_table.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "app/languages.h"
#include "platform/regular_file.h"

namespace vondrel {

namespace {

struct XmlFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
    void operator()(xmlChar* text) const { xmlFree(text); }
};

using Entries = std::vector<std::pair<std::string, std::string>>;

std::unique_ptr<xmlChar, XmlFree> Attribute(const xmlNode* node, const char* name) {
    return std::unique_ptr<xmlChar, XmlFree>(xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name)));
}

// A line break may also be written as an escaped character reference, which the parser leaves
// as the five characters "&#10;".
std::string WithLineBreaks(const xmlChar* value) {
    const std::string_view source(reinterpret_cast<const char*>(value));
    constexpr std::string_view kEscaped = "&#10;";
    std::string text;
    text.reserve(source.size());
    std::size_t from = 0;
    for (std::size_t at = source.find(kEscaped); at != std::string_view::npos; at = source.find(kEscaped, from)) {
        text.append(source.substr(from, at - from)).push_back('\n');
        from = at + kEscaped.size();
    }
    text.append(source.substr(from));
    return text;
}

// The text files need no document type: one that declares any (and so any entity, whose
// references would be expanded when an attribute is read, without limit) is refused as it begins.
void RefuseDocumentType(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* context = static_cast<xmlParserCtxt*>(userData);
    // Stopping alone would still hand back the part read so far.
    context->wellFormed = 0;
    xmlStopParser(context);
}

// Every "item" element, wherever it stands, in document order.
void CollectItems(const xmlNode* node, Entries& entries) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        const bool unprefixed = node->ns == nullptr || node->ns->prefix == nullptr;
        if (unprefixed && xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>("item"))) {
            auto key = Attribute(node, "key");
            auto value = Attribute(node, "value");
            if (key && value)
                entries.emplace_back(reinterpret_cast<const char*>(key.get()), WithLineBreaks(value.get()));
        }
        CollectItems(node->children, entries);
    }
}

}  // namespace

std::string_view LoadFailureText(TextLoad result) {
    switch (result) {
    case TextLoad::Loaded:
        return {};
    case TextLoad::NoXmlDocument:
        return "Failed to create XML DOM Document";
    case TextLoad::FileNotLoaded:
        return "Failed to load XML file";
    }
    return {};
}

TextLoad TextTable::Load(std::string_view code, std::span<const std::filesystem::path> folders) {
    {
        std::lock_guard guard(lock_);
        currentLanguage_ = code;
    }
    std::unique_ptr<xmlParserCtxt, XmlFree> context(xmlNewParserCtxt());
    if (!context) return TextLoad::NoXmlDocument;

    const std::string_view fileName = LanguageOf(code).textFile;
    std::optional<std::string> content;
    std::filesystem::path file;
    for (const std::filesystem::path& folder : folders) {
        file = folder / fileName;
        if ((content = platform::ReadRegularFile(file, kMaxFileBytes))) break;
    }
    if (!content) return TextLoad::FileNotLoaded;

    // No network and no document type: a text file only ever yields its own items.
    context->sax->internalSubset = RefuseDocumentType;
    std::unique_ptr<xmlDoc, XmlFree> document(
        xmlCtxtReadMemory(context.get(), content->data(), static_cast<int>(content->size()), file.c_str(), nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document) return TextLoad::FileNotLoaded;

    Entries entries;
    CollectItems(xmlDocGetRootElement(document.get()), entries);
    std::lock_guard guard(lock_);
    for (auto& [key, text] : entries)
        texts_.insert_or_assign(std::move(key), std::move(text));
    return TextLoad::Loaded;
}

std::string TextTable::Lookup(std::string_view key) const {
    std::lock_guard guard(lock_);
    auto found = texts_.find(key);
    return found == texts_.end() ? std::string() : found->second;
}

std::string TextTable::currentLanguage() const {
    std::lock_guard guard(lock_);
    return currentLanguage_;
}

}  // namespace vondrel
