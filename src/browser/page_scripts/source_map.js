// The source map of one script, fetched as the page fetches (its cookies and
// credentials apply), or null. Only the end of the script is searched for
// its map comment; a map inline as a data: address is decoded here.
async (address, limit) => {
  const script = await (await fetch(address, { credentials: 'include' })).text();
  const found = /[#@] sourceMappingURL=([^\s'"]+)\s*$/.exec(script.slice(-4000));
  if (!found) return null;
  const mapAddress = new URL(found[1], address).href;
  if (mapAddress.startsWith('data:')) {
    const comma = mapAddress.indexOf(',');
    const data = mapAddress.slice(comma + 1);
    if (data.length > limit * 3) return null;
    // atob gives one character per byte; the map's text is UTF-8.
    const decoded = mapAddress.slice(0, comma).endsWith(';base64')
      ? new TextDecoder().decode(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)))
      : decodeURIComponent(data);
    return decoded.length > limit ? null : decoded;
  }
  const response = await fetch(mapAddress, { credentials: 'include' });
  if (!response.ok) return null;
  const text = await response.text();
  return text.length > limit ? null : text;
}
