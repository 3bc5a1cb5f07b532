// A bound on how deeply TinyXML would nest while parsing a text.
//
// TinyXML 2.6 parses elements recursively, one level of the C++ stack per
// open element, and has no limit of its own: a white list of a few hundred
// kilobytes of "<a>" overflows the stack of any host thread. Before a text
// is handed to it, this scan walks the text the way TinyXML's parser does
// (its element, attribute, comment, CDATA, declaration and unknown-node
// rules, its reading of entities, and its stepping over UTF-8 sequences once
// the text is known to be UTF-8) without building anything and without
// recursion, and counts the elements whose content is open at once.
//
// The count never falls below what TinyXML reaches: where TinyXML would stop
// with an error the scan may go on, and where the encoding is decided by a
// declaration's value both readings are scanned.
#ifndef ZPOPCTRL_QUALITY_XML_NESTING_H_
#define ZPOPCTRL_QUALITY_XML_NESTING_H_

#include <string_view>

namespace popCtrl {

// True when parsing text (up to its first zero byte) would open more than
// max_depth elements inside each other.
bool XmlNestsDeeperThan(std::string_view text, int max_depth);

}  // namespace popCtrl

#endif  // ZPOPCTRL_QUALITY_XML_NESTING_H_
