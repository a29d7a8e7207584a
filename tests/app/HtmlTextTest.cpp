// HTML mail as the text a reader sees: the layout rules on small cases, a
// marketing mail built the way such mail is built, and input that is broken
// or hostile.

#include "app/HtmlText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Splits text at each '\n', dropping the separators. For "a\nb" the find hits index 1, pushes "a"
// and moves start to 2; no '\n' follows, so "b" is pushed last.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // The piece after the last '\n' is always pushed, even when empty, so "a\n" gives {"a", ""} and
  // "" gives {""}; the newsletter test relies on this to spot a trailing line break.
  lines.push_back(text.substr(start));
  return lines;
}

// Each case pairs an HTML fragment with the exact text HtmlToText must give, and `what` labels it
// on failure. Together they fix the layout: runs of whitespace become one space outside pre,
// paragraphs and headings are split by one empty line, br breaks a line, and there is never more
// than one empty line in a row nor any at the start or end.
TEST(HtmlText, ReadsAsABrowserLaysItOut) {
  struct Case {
    const char* what;
    std::string html;
    // Further rules from the expectations: list items get "- " or a number (ol start="3" begins at
    // 3; nested lists are indented two spaces), table cells are joined by tabs with empty cells
    // kept, and a link's trimmed target follows in angle brackets only for web links whose text
    // differs, so mailto, "#top" and javascript targets are dropped.
    std::string text;
  } cases[] = {
      {"paragraphs and breaks", "<p>One\n   two\tthree</p><p>Four<br>five<br><br><br>six  <br>  seven</p>",
       "One two three\n\nFour\nfive\n\nsix\nseven"},
      {"headings and blocks", "<h1>Title</h1>text<div>a</div><div>b</div><div><br></div><div>c</div>",
       "Title\n\ntext\na\nb\n\nc"},
      {"empty blocks leave no runs of empty lines",
       "<br><p></p><p>a</p><p>&nbsp;</p><div><br><br><br></div><p></p><p>b</p><br><p> </p>", "a\n\nb"},
      {"entities", "<p>&amp; &lt;tag&gt; &quot;q&quot; 10&nbsp;kg &#8212; caf&eacute; &#x41;&euro; &bogus;</p>",
       "& <tag> \"q\" 10 kg \u2014 caf\u00e9 A\u20ac &bogus;"},
      {"nothing of head, script, style or comments",
       "<html><head><title>T</title><style>p{color:red}</style></head><body><!-- note -->"
       "<script>var s = '<p>no</p>';</script><p>Shown</p><?pi x?><template><p>no</p></template></body></html>",
       "Shown"},
      {"pre keeps its text", "<p>Code:</p><pre>\n  int x;\n\n  x  =  1;\n</pre><p>after</p>",
       "Code:\n\n  int x;\n\n  x  =  1;\n\nafter"},
      {"a pre of blanks first", "<pre>  \n \t\n</pre><p>text</p>", "text"},
      {"lists",
       "<ul><li>one</li><li>two<ol><li>a</li><li>b</li></ol></li></ul><ol start=\"3\"><li>c</li><li></li></ol>end",
       "- one\n- two\n  1. a\n  2. b\n3. c\nend"},
      {"a table, an empty cell kept between others",
       "<table><tr><th>Name</th><th>Qty</th></tr><tr><td>Tea</td><td></td><td>2</td></tr></table>",
       "Name\tQty\nTea\t\t2"},
      {"cells holding blocks read as blocks",
       "<table><tr><td><p>Left</p></td><td><h2>Right</h2></td></tr></table>", "Left\n\nRight"},
      {"links",
       "<p>Read <a href=\" https://example.org/post?id=1\n\">the post</a> or <a href=\"https://example.org/\">"
       "example.org</a>, write to <a href=\"mailto:ann@example.org\">ann@example.org</a>, "
       "<a href=\"#top\">top</a>, <a href=\"javascript:void(0)\">menu</a>.</p>",
       "Read the post <https://example.org/post?id=1> or example.org, write to ann@example.org, top, menu."},
      {"images by their alt text",
       "<p><a href=\"https://example.org\"><img src=\"logo.png\" alt=\"Example\"></a> <img src=\"spacer.gif\"> "
       "<a href=\"https://example.org/x\"><img src=\"pixel.gif\"></a>text</p>",
       "Example <https://example.org> text"},
      {"nested inline markup", "<p><b>bo<i>ld</i></b> <span>and</span>\n<em>more</em>.</p>", "bold and more."},
      {"hidden elements", "<span style=\"DISPLAY: none !important\">Preview</span><p hidden>gone</p><p>Body</p>",
       "Body"},
      {"Outlook-only markers",
       "<![if !mso]><p>All readers</p><![endif]><!--[if mso]><p>Outlook</p><![endif]-->",
       "All readers"},
      {"broken markup", "<div>unclosed <b>bold<p>para</div></div>stray</span> end<p>last",
       "unclosed bold\n\npara\n\nstray end\n\nlast"},
      {"Cyrillic and CJK", "<p>Привет,  мир</p><p>你好，世界 日本語</p>", "Привет, мир\n\n你好，世界 日本語"},
      {"a charset in the markup changes nothing", "<meta charset=\"windows-1251\"><p>Привет</p>", "Привет"},
      {"bytes that are no UTF-8", "<p>caf\xE9 ok\xFF</p>", "caf\uFFFD ok\uFFFD"},
      {"plain text", "just words", "just words"},
      {"empty", "", ""},
      {"blank", " \r\n\t", ""},
      {"a lone bracket", "<", ""},
  };
  // Everything written to standard error during all the cases is collected, so a parser diagnostic
  // from any case fails the check after the loop.
  testing::internal::CaptureStderr();
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.what;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "libxml2 must not report";
}

// Builds 100000 nested div and b pairs, 200000 open elements, after one ordinary paragraph and
// before the word "deep".
TEST(HtmlText, DeepNestingEndsTheTextAndNothingElse) {
  // libxml2 stops at its own depth bound; what came before is still there.
  std::string html = "<p>before</p>";
  for (int i = 0; i < 100000; ++i) html += "<div><b>";
  html += "deep";
  // Only the start is checked: the paragraph before the nesting must survive, whatever becomes of
  // the deep part.
  const std::string text = HtmlToText(html);
  // On failure just the first 100 characters are printed, since the text can be long.
  EXPECT_TRUE(text.starts_with("before")) << text.substr(0, 100);
}

// A marketing mail as mail tools make them: a preview line hidden from the
// body, tables for layout, inline styles, Outlook-only blocks, a button
// link and the footer's unsubscribe link.
const char kNewsletter[] = R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:o="urn:schemas-microsoft-com:office:office">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Spring sale at Northwind</title>
<!--[if gte mso 9]><xml><o:OfficeDocumentSettings><o:PixelsPerInch>96</o:PixelsPerInch></o:OfficeDocumentSettings></xml><![endif]-->
<style type="text/css">
  body { margin: 0; padding: 0; }
  .button a { color: #ffffff; text-decoration: none; }
  @media only screen and (max-width: 600px) { .wrapper { width: 100% !important; } }
</style>
</head>
<body style="margin:0; padding:0; background-color:#f2f2f2;">
<span class="preheader" style="display:none !important; visibility:hidden; opacity:0; color:transparent; height:0; width:0;">Up to 40% off everything until Sunday&zwnj;&nbsp;&zwnj;&nbsp;&zwnj;&nbsp;</span>
<table role="presentation" width="100%" border="0" cellpadding="0" cellspacing="0" bgcolor="#f2f2f2">
  <tr>
    <td align="center" style="padding: 20px 0;">
      <!--[if mso]><table role="presentation" width="600"><tr><td><![endif]-->
      <table role="presentation" class="wrapper" width="600" border="0" cellpadding="0" cellspacing="0" style="background:#ffffff;">
        <tr>
          <td style="padding: 10px 20px; font-size: 12px; color: #888888;">
            <a href="https://news.northwind.example/view?m=8812" style="color:#888888;">View this email in your browser</a>
          </td>
        </tr>
        <tr>
          <td align="center" style="padding: 20px;">
            <a href="https://www.northwind.example/?utm_source=news"><img src="https://cdn.northwind.example/logo.png" alt="Northwind Traders" width="180" height="40" style="display:block; border:0;"></a>
          </td>
        </tr>
        <tr>
          <td style="padding: 0 40px; font-family: Arial, sans-serif; color: #333333;">
            <h1 style="font-size: 28px; margin: 0 0 20px 0;">Spring&nbsp;Sale &ndash; up to 40% off</h1>
            <p style="margin: 0 0 16px 0; line-height: 24px;">Dear customer,</p>
            <p style="margin: 0 0 16px 0; line-height: 24px;">Our garden range is back:
               seeds, tools &amp; planters at prices you&rsquo;ll love.
               Offer ends <strong>Sunday,&nbsp;23&nbsp;March</strong>.</p>
            <table role="presentation" border="0" cellpadding="0" cellspacing="0">
              <tr>
                <td style="padding: 8px 0;"><img src="https://cdn.northwind.example/p1.jpg" alt="Watering can" width="120"></td>
                <td style="padding: 8px 16px;">Watering can, 10&nbsp;l<br>&euro;14.99 <s>&euro;24.99</s></td>
              </tr>
            </table>
            <table role="presentation" border="0" cellpadding="0" cellspacing="0" class="button">
              <tr>
                <td align="center" bgcolor="#2e7d32" style="border-radius: 4px;">
                  <a href="https://www.northwind.example/sale?utm_campaign=spring" target="_blank" style="display:inline-block; padding: 12px 24px; color:#ffffff;">Shop&nbsp;the&nbsp;sale&nbsp;&rarr;</a>
                </td>
              </tr>
            </table>
          </td>
        </tr>
        <tr>
          <td style="padding: 20px 40px; font-size: 11px; color: #999999;">
            <p>Northwind Traders Ltd, 12 Harbour Road, Leeds LS1 4AB<br>
            You receive this email because you signed up at northwind.example.</p>
            <p><a href="https://news.northwind.example/unsubscribe?u=ab12&amp;id=8812">Unsubscribe</a> |
               <a href="https://news.northwind.example/prefs?u=ab12">Update preferences</a></p>
          </td>
        </tr>
      </table>
      <!--[if mso]></td></tr></table><![endif]-->
    </td>
  </tr>
</table>
<img src="https://news.northwind.example/open.gif?u=ab12" width="1" height="1" alt="" style="display:block;">
</body>
</html>
)";

// The newsletter's text is split into lines, and each expected line must appear whole among them,
// in any order.
TEST(HtmlText, NewsletterReadsAsItsMessage) {
  const std::string text = HtmlToText(kNewsletter);
  const std::vector<std::string> lines = Lines(text);
  // The expected lines show &ndash;, &rsquo; and &nbsp; decoded to U+2013, U+2019 and a space; a
  // linked image read as its alt text plus target; two cells joined by a tab; a br splitting the
  // prices from the cell's first line; struck text kept as plain text; and &amp; in an href
  // decoded to "&".
  for (const char* expected : {
           "View this email in your browser <https://news.northwind.example/view?m=8812>",
           "Northwind Traders <https://www.northwind.example/?utm_source=news>",
           "Spring Sale \u2013 up to 40% off",
           "Dear customer,",
           "Our garden range is back: seeds, tools & planters at prices you\u2019ll love. Offer ends Sunday, 23 March.",
           "Watering can\tWatering can, 10 l",
           "\u20ac14.99 \u20ac24.99",
           "Shop the sale \u2192 <https://www.northwind.example/sale?utm_campaign=spring>",
           "Northwind Traders Ltd, 12 Harbour Road, Leeds LS1 4AB",
           "Unsubscribe <https://news.northwind.example/unsubscribe?u=ab12&id=8812> | Update preferences "
           "<https://news.northwind.example/prefs?u=ab12>",
       })
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\nin:\n" << text;

  // Nothing of the hidden preheader, the title, the style rules, the Outlook conditional comments
  // or any "<!" markup may show up anywhere in the text.
  for (const char* hidden : {"Up to 40%", "Spring sale at Northwind", "margin", "mso", "PixelsPerInch", "<!"})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << "\nin:\n" << text;
  // The first line must be the "view in browser" link, so nothing from the head or the hidden
  // preheader comes before it.
  EXPECT_EQ(lines.front(), "View this email in your browser <https://news.northwind.example/view?m=8812>");
  // A non-empty last element means the text does not end with a line break.
  EXPECT_FALSE(lines.back().empty());
  // Every line is checked for a trailing space or tab and for an empty line right after another;
  // the i > 0 guard keeps lines[i - 1] in range.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_FALSE(!lines[i].empty() && (lines[i].back() == ' ' || lines[i].back() == '\t'))
        << "blank at the end of " << lines[i];
    EXPECT_FALSE(i > 0 && lines[i].empty() && lines[i - 1].empty()) << "two empty lines before line " << i;
  }
}

}  // namespace
