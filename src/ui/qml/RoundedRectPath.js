.pragma library

// An SVG path of a rounded rectangle; `inset` moves every edge inwards.
function path(width, height, radius, inset) {
    var x0 = inset, y0 = inset, x1 = width - inset, y1 = height - inset
    var r = Math.max(0, Math.min(radius - inset, (x1 - x0) / 2, (y1 - y0) / 2))
    if (r <= 0)
        return "M " + x0 + " " + y0 + " H " + x1 + " V " + y1 + " H " + x0 + " Z"
    return "M " + (x0 + r) + " " + y0
        + " H " + (x1 - r) + " A " + r + " " + r + " 0 0 1 " + x1 + " " + (y0 + r)
        + " V " + (y1 - r) + " A " + r + " " + r + " 0 0 1 " + (x1 - r) + " " + y1
        + " H " + (x0 + r) + " A " + r + " " + r + " 0 0 1 " + x0 + " " + (y1 - r)
        + " V " + (y0 + r) + " A " + r + " " + r + " 0 0 1 " + (x0 + r) + " " + y0 + " Z"
}
