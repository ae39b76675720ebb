// JUCE's Linux browser pipe frames messages by their length in characters, not bytes, so a
// message with any character above 0x7F is lost. JSON can carry every such character as an
// escape, and they can only occur inside JSON strings. A lone surrogate would make the native
// JSON reader drop the whole message, so it becomes U+FFFD first.
const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

const wellFormed = (key, value) => (typeof value === 'string' ? value.replace(loneSurrogate, '\ufffd') : value);

export function asciiJson(value) {
  const text = JSON.stringify(value, wellFormed);
  if (text === undefined) return text;
  return text.replace(/[\u0080-\uffff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
}
