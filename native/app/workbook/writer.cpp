/*
 * Builds an .xlsx package in memory, one XML string per part, and hands the parts to the zip
 * writer; putting the bytes on disk is a separate step. The parts refer to each other by position:
 * sheet i has the same number in its file name, its content type, its sheetId and its relationship
 * id, and a cell points at its format by index into the style table. A change to the order or
 * count in one part therefore has to be matched in the others.
 */
#include "app/workbook/writer.h"

#include <cerrno>
#include <charconv>

#include "app/shell/replace_file.h"
#include "app/workbook/zip.h"
#include "sys/lines.h"
#include "sys/os_error.h"

namespace tavonel::workbook {

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Namespace names are identifiers that readers compare character by character, so they must stay
// exactly as written.
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kSheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// Numbers in parts are written the same in every locale: the shortest form that reads back.
std::string num(double v) {
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room and its error code is not looked at.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// "#2563eb" as the ARGB a part names: "FF2563EB".
std::string argb(const std::string& colour) {
  std::string out = "FF";
  // Starts past the "#"; digits and capitals go through unchanged.
  for (size_t i = 1; i < colour.size(); ++i) {
    const char c = colour[i];
    out += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// Row and column count from 0 here and from 1 in the sheet: (0, 27) gives "AB1". The sum is done
// in 64 bits so that the largest row cannot overflow.
std::string cellRef(int32_t row, int32_t col) { return columnLetters(col) + std::to_string(static_cast<int64_t>(row) + 1); }

// The sections follow the order the schema fixes (fonts, fills, borders, cellStyleXfs, cellXfs,
// cellStyles), and entries are found by their position alone. Appending to a list is harmless to
// the others, while inserting shifts every id behind it.
std::string styles(const WorkbookOut& b) {
  std::string s = kDeclaration;
  s += "<styleSheet xmlns=\"";
  s += kMainNs;
  s += "\"><fonts count=\"" + std::to_string(b.fonts.size()) + "\">";
  for (const FontOut& f : b.fonts) {
    s += "<font>";
    if (f.bold) s += "<b/>";
    s += "<sz val=\"11\"/>";
    if (!f.colour.empty()) s += "<color rgb=\"" + argb(f.colour) + "\"/>";
    s += "<name val=\"Calibri\"/></font>";
  }
  // The count includes the two fixed fills written next, which is why a format's fill index is
  // raised by 2 further down.
  s += "</fonts><fills count=\"" + std::to_string(b.fills.size() + 2) + "\">";
  s += "<fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
  for (const std::string& fill : b.fills) {
    s += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + argb(fill) +
         "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
  }
  const std::string line = "<color rgb=\"" + argb(b.borderColour) + "\"/>";
  s += "</fills><borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border><border>";
  for (const char* side : {"left", "right", "top", "bottom"})
    s += std::string("<") + side + " style=\"thin\">" + line + "</" + side + ">";
  s += "<diagonal/></border></borders>";
  s += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  // One more than the given formats: the plain entry comes first, so a cell's format number can be
  // written as its style index without conversion.
  s += "<cellXfs count=\"" + std::to_string(b.formats.size() + 1) + "\">";
  s += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
  for (const FormatOut& f : b.formats) {
    std::string align;
    // Adds an attribute only when it has a value, with a space between two: centred and wrapped
    // gives horizontal="center" wrapText="1".
    const auto attr = [&](const char* name, const std::string& value) {
      if (value.empty()) return;
      if (!align.empty()) align += ' ';
      align += std::string(name) + "=\"" + value + "\"";
    };
    attr("horizontal", f.alignment.horizontal);
    attr("vertical", f.alignment.vertical);
    attr("wrapText", f.alignment.wrap ? "1" : "");
    // Fill -1 becomes id 0 ("none") and fill 0 becomes id 2. Each given format takes border 1, so
    // only format 0 is drawn without lines.
    s += "<xf numFmtId=\"0\" fontId=\"" + std::to_string(f.font) + "\" fillId=\"" +
         std::to_string(f.fill < 0 ? 0 : f.fill + 2) +
         "\" borderId=\"1\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment " + align +
         "/></xf>";
  }
  s += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
  return s;
}

// Appends one cell to the sheet being built. The two forms differ in attribute order, which means
// nothing to an XML reader but does change the bytes, and in whether a format of 0 is written out.
void cell(std::string& s, const SheetOut& sheet, int32_t row, const CellOut& c) {
  s += "<c r=\"" + cellRef(row, c.col) + "\"";
  const std::string format = " s=\"" + std::to_string(c.format) + "\"";
  const bool text = !c.text.empty();
  if (sheet.plainForm) {
    if (text) s += " t=\"inlineStr\"";
    if (c.format != 0) s += format;
  } else {
    s += format;
    if (text) s += " t=\"inlineStr\"";
  }
  // Without text there is no value to give a type, so the element closes at once and carries just
  // its format.
  if (!text) {
    s += "/>";
    return;
  }
  // Without xml:space a reader may trim spaces at either end of the text.
  s += "><is><t xml:space=\"preserve\">" + xmlEscape(c.text) + "</t></is></c>";
}

// Optional blocks are left out when they have nothing to say, but those written must keep this
// order: views, default format, columns, data, merges, margins, page setup. Spreadsheet programs
// can report a sheet as damaged when it is broken.
std::string worksheet(const SheetOut& sheet) {
  std::string s = kDeclaration;
  s += "<worksheet xmlns=\"";
  s += kMainNs;
  // Nothing in this part uses the r prefix, so the short form is well formed without it.
  if (!sheet.plainForm) {
    s += "\" xmlns:r=\"";
    s += kRelNs;
  }
  s += "\">";
  if (sheet.frozen) {
    // For a frozen pane the splits are counts of columns and rows, not distances.
    s += "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"" + std::to_string(sheet.frozen->cols) +
         "\" ySplit=\"" + std::to_string(sheet.frozen->rows) + "\" topLeftCell=\"" + sheet.frozen->topLeftCell +
         "\" activePane=\"bottomRight\" state=\"frozen\"/></sheetView></sheetViews>";
  }
  if (sheet.defaultRowHeight > 0) s += "<sheetFormatPr defaultRowHeight=\"" + num(sheet.defaultRowHeight) + "\"/>";
  // The schema wants at least one entry inside cols, and likewise inside mergeCells, so an empty
  // list writes no element at all.
  if (!sheet.columns.empty()) {
    s += "<cols>";
    for (const ColumnOut& c : sheet.columns)
      s += "<col min=\"" + std::to_string(c.first + 1) + "\" max=\"" + std::to_string(c.last + 1) + "\" width=\"" +
           num(c.width) + "\" customWidth=\"1\"/>";
    s += "</cols>";
  }
  // Written even when there are no rows, since a worksheet must have this element.
  s += "<sheetData>";
  for (const RowOut& r : sheet.rows) {
    s += "<row r=\"" + std::to_string(static_cast<int64_t>(r.row) + 1) + "\"";
    if (r.height > 0) s += " ht=\"" + num(r.height) + "\" customHeight=\"1\"";
    s += ">";
    // Cells go out in the order given, without sorting; the caller lists them by ascending column.
    for (const CellOut& c : r.cells) cell(s, sheet, r.row, c);
    s += "</row>";
  }
  s += "</sheetData>";
  if (!sheet.merges.empty()) {
    s += "<mergeCells count=\"" + std::to_string(sheet.merges.size()) + "\">";
    for (const MergedRange& m : sheet.merges)
      s += "<mergeCell ref=\"" + cellRef(m.firstRow, m.firstCol) + ":" + cellRef(m.lastRow, m.lastCol) + "\"/>";
    s += "</mergeCells>";
  }
  if (sheet.landscape) {
    // Margins are in inches, and the element needs all six of them.
    s += "<pageMargins left=\"0.4\" right=\"0.4\" top=\"0.5\" bottom=\"0.5\" header=\"0.3\" footer=\"0.3\"/>"
         "<pageSetup orientation=\"landscape\" fitToHeight=\"0\"/>";
  }
  s += "</worksheet>";
  return s;
}

// The path is relative to xl/: the zip entry and the content type put that folder in front, while
// the workbook's relationship uses it bare.
std::string sheetPart(size_t i) { return "worksheets/sheet" + std::to_string(i + 1) + ".xml"; }

std::string contentTypes(const WorkbookOut& b) {
  std::string s = kDeclaration;
  s += "<Types xmlns=\"";
  s += kTypesNs;
  s += "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  // Without an override a sheet would fall under the xml default and count as plain
  // application/xml. Part names here begin with a slash, unlike the zip entry names.
  for (size_t i = 0; i < b.sheets.size(); ++i)
    s += "<Override PartName=\"/xl/" + sheetPart(i) + "\" ContentType=\"" + kSheetType + "\"/>";
  s += "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>";
  return s;
}

// A relationships part: each row is the relation's type (below kRelNs) and its target, numbered rId1 on.
std::string relationshipsPart(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string s = kDeclaration;
  s += "<Relationships xmlns=\"";
  s += kPackageRelNs;
  s += "\">";
  for (size_t i = 0; i < rows.size(); ++i) {
    s += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + kRelNs + "/" + rows[i].first +
         "\" Target=\"" + rows[i].second + "\"/>";
  }
  s += "</Relationships>";
  return s;
}

// The way into the package: a reader finds the workbook through this relation. Targets are
// relative to the folder of the part that owns them, hence xl/ here and none in the workbook's own
// list.
std::string packageRels() { return relationshipsPart({{"officeDocument", "xl/workbook.xml"}}); }

std::string workbookPart(const WorkbookOut& b) {
  std::string s = kDeclaration;
  s += "<workbook xmlns=\"";
  s += kMainNs;
  s += "\" xmlns:r=\"";
  s += kRelNs;
  s += "\"><bookViews><workbookView/></bookViews><sheets>";
  for (size_t i = 0; i < b.sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // The r:id must name the row that workbookRels writes for the same sheet.
    s += "<sheet name=\"" + xmlEscape(b.sheets[i].name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
  }
  s += "</sheets></workbook>";
  return s;
}

std::string workbookRels(const WorkbookOut& b) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (size_t i = 0; i < b.sheets.size(); ++i) rows.emplace_back("worksheet", sheetPart(i));
  // Styles come after the sheets so that sheet i keeps rId i + 1; with three sheets they get rId4.
  rows.emplace_back("styles", "styles.xml");
  return relationshipsPart(rows);
}

}  // namespace

std::string columnLetters(int32_t col) {
  std::string out;
  // Letters are digits from 1 to 26 with no zero, hence the 1 taken off before each division.
  // Column 701 starts as 702: 701 % 26 gives Z, 701 / 26 leaves 26, which gives Z again, so "ZZ".
  for (int64_t c = static_cast<int64_t>(col) + 1; c > 0; c = (c - 1) / 26)
    out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
  return out;
}

std::string xmlEscape(std::string_view text) {
  // Repaired first, so the byte tests below can count on whole UTF-8 sequences.
  const std::string valid = sys::sanitizeUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Sheet names go into double-quoted attributes through this function, so the quote must be
      // escaped; an apostrophe needs nothing there.
      case '"': out += "&quot;"; break;
      default:
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') break;  // no XML 1.0 text may hold it
        // U+FFFE and U+FFFF are no characters either.
        if (c == 0xEF && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(valid[i + 2]) & 0xFE) == 0xBE) {
          // Both characters are three bytes long, EF BF BE and EF BF BF: two are skipped here and
          // the third by the loop.
          i += 2;
          break;
        }
        out += static_cast<char>(c);
    }
  }
  return out;
}

std::string writeWorkbook(const WorkbookOut& book, std::time_t when) {
  std::vector<ZipEntry> parts = {
      {"[Content_Types].xml", contentTypes(book)},
      {"_rels/.rels", packageRels()},
      {"xl/workbook.xml", workbookPart(book)},
      {"xl/_rels/workbook.xml.rels", workbookRels(book)},
      {"xl/styles.xml", styles(book)},
  };
  // The index that names the part also picks the sheet, which keeps it in step with the lists
  // above.
  for (size_t i = 0; i < book.sheets.size(); ++i) parts.push_back({"xl/" + sheetPart(i), worksheet(book.sheets[i])});
  return writeZip(parts, when);
}

std::string saveWorkbookFile(const std::filesystem::path& path, std::string_view bytes) {
  // A workbook the user saves is theirs to hand on: it keeps the permissions files there get.
  const ReplaceFailure f = replaceFileBytes(path, bytes, true, FileAccess::AsBefore);
  // An empty string is the sign of success, so each case below must return some text.
  if (!f) return {};
  // System errors are grouped by what the user can do about them; the rest fall through to the
  // system's own wording.
  switch (f.err) {
    case EACCES:
    case EPERM:
      return "You may not save in that folder — choose another one.";
    case EROFS:
      return "That disk is read-only — choose another folder.";
    case ENOSPC:
    case EDQUOT:
      return "The disk is full — free some space and save again.";
    case ENOENT:
    case ENOTDIR:
      return "That folder is not there any more — choose another one.";
    case EISDIR:
      return "A folder has that name — choose another file name.";
    case EFBIG:
      return "That disk cannot hold a file this big — choose another place.";
    case ENAMETOOLONG:
      return "That file name is too long — choose a shorter one.";
    case EBUSY:
    case ETXTBSY:
      return "That file is in use — close it and save again.";
    default:
      return "The file could not be saved: " + sys::osErrorText(f.err);
  }
}

}  // namespace tavonel::workbook
