// Builds a page's table when its item opens, and filters the menu tree, the
// page tables and the lists by text or key as the user types. Tables come
// as the text of noscript elements, which costs the browser next to
// nothing; the filter's index is built from that text on the first search.
// A link to the item a page is shown under opens the way to it.
(function () {
    'use strict';
    var bar = document.getElementById('search-bar');
    var field = document.getElementById('search');
    var status = document.getElementById('search-status');
    var units = null;
    var unitOf = new Map();
    var query = '';
    var timer = 0;
    var openLimit = 200;
    var entities = { amp: '&', lt: '<', gt: '>', quot: '"' };

    function decode(text) {
        return text.replace(/&(#x?)?(\w+);/g, function (all, number, name) {
            if (number)
                return String.fromCodePoint(parseInt(name, number === '#x' ? 16 : 10));
            return entities[name] || all;
        });
    }

    // The text of a row as shown, with the keys of its cells.
    function markupText(markup) {
        var keys = '';
        markup.replace(/ title="([^"]*)"/g, function (all, title) {
            keys += ' ' + title;
            return all;
        });
        return decode(markup.replace(/<[^>]*>/g, ' ') + keys).toLowerCase();
    }

    // The document element's line, then each row of the table body; the
    // capture's text is escaped, so every "<" is markup.
    function rowsOf(markup) {
        var rows = [{ text: markupText(markup.slice(0, markup.indexOf('</p>'))), element: null, match: true }];
        var body = markup.indexOf('<tbody>');
        if (body < 0)
            return rows;
        markup.slice(body, markup.lastIndexOf('</tbody>')).split('<tr').slice(1).forEach(function (row) {
            rows.push({ text: markupText(row), element: null, match: true });
        });
        return rows;
    }

    function headText(head) {
        var text = head.textContent;
        head.querySelectorAll('[title]').forEach(function (element) { text += ' ' + element.title; });
        return text.toLowerCase();
    }

    function setHidden(element, hidden) {
        if (element.hidden !== hidden)
            element.hidden = hidden;
    }

    function showRows(unit) {
        unit.rows.forEach(function (row) {
            if (row.element)
                setHidden(row.element, !unit.own && !row.match);
        });
    }

    function attachRows(unit) {
        var doc = unit.body.querySelector(':scope > .doc');
        if (!doc || !unit.rows.length)
            return;
        var rows = doc.querySelectorAll(':scope > table > tbody > tr');
        [doc.firstElementChild].concat(Array.from(rows)).forEach(function (element, i) {
            if (unit.rows[i])
                unit.rows[i].element = element;
        });
        showRows(unit);
    }

    function render(body) {
        var source = body.querySelector(':scope > noscript');
        if (!source || source.rendered)
            return;
        source.rendered = true;
        var template = document.createElement('template');
        template.innerHTML = source.textContent;
        source.after(template.content);
        if (unitOf.has(body))
            attachRows(unitOf.get(body));
    }

    function open(unit) {
        if (unit.toggle.checked)
            return;
        unit.toggle.checked = true;
        render(unit.body);
    }

    // Items in document order, each before the items below it.
    function collect() {
        var byItem = new Map();
        units = [];
        document.querySelectorAll('li.item').forEach(function (li) {
            var toggle = li.firstElementChild.classList.contains('toggle') ? li.firstElementChild : null;
            var body = toggle && li.querySelector(':scope > .body');
            var source = body && body.querySelector(':scope > noscript');
            var unit = {
                li: li,
                toggle: toggle,
                body: body,
                text: headText(li.querySelector(':scope > .head')),
                rows: source ? rowsOf(source.textContent) : [],
                parent: byItem.get(li.parentElement.closest('li.item')) || null,
                own: true,
                shown: true,
                childShown: false
            };
            byItem.set(li, unit);
            units.push(unit);
            if (body) {
                unitOf.set(body, unit);
                if (source && source.rendered)
                    attachRows(unit);
            }
        });
    }

    // Children before parents, so that a match shows the way down to it.
    function match() {
        var matches = 0;
        units.forEach(function (unit) { unit.childShown = false; });
        for (var i = units.length - 1; i >= 0; --i) {
            var unit = units[i];
            var rowMatch = false;
            unit.own = unit.text.indexOf(query) >= 0;
            unit.rows.forEach(function (row) {
                row.match = row.text.indexOf(query) >= 0;
                rowMatch = rowMatch || row.match;
            });
            unit.shown = unit.own || rowMatch || unit.childShown;
            if (unit.shown && unit.parent)
                unit.parent.childShown = true;
            if (unit.own || rowMatch)
                ++matches;
        }
        return matches;
    }

    // Parents before children: what stands below a hidden item is left as
    // it is until its parent shows again. The way down to the matches is
    // opened while they are few; thousands of open items would keep the
    // browser busy for seconds.
    function show(matches) {
        var opening = query && matches <= openLimit;
        units.forEach(function (unit) {
            if (unit.parent && !unit.parent.shown)
                return;
            setHidden(unit.li, !unit.shown);
            showRows(unit);
            if (opening && unit.toggle && unit.childShown)
                open(unit);
        });
    }

    // Changes the trees while they are out of the document: hiding a long
    // run of siblings in place costs the browser time that grows with the
    // square of the run.
    function detached(change) {
        var trees = Array.from(document.querySelectorAll('ul.tree'));
        var places = trees.map(function (tree) { return [tree.parentNode, tree.nextSibling]; });
        trees.forEach(function (tree) { tree.remove(); });
        change();
        trees.forEach(function (tree, i) { places[i][0].insertBefore(tree, places[i][1]); });
    }

    function filter() {
        query = field.value.trim().toLowerCase();
        if (!units)
            collect();
        var matches = match();
        detached(function () { show(matches); });
        status.textContent = query ? matches + (matches === 1 ? ' match' : ' matches') : '';
        field.setAttribute('data-filtered', query);
    }

    // Opens an item and the items above it; true when one of them is hidden.
    function openWay(item) {
        var hidden = false;
        for (var li = item; li; li = li.parentElement.closest('li.item')) {
            hidden = hidden || li.hidden;
            var own = li.firstElementChild;
            if (own.classList.contains('toggle') && !own.checked) {
                own.checked = true;
                render(li.querySelector(':scope > .body'));
            }
        }
        return hidden;
    }

    // Opens the items down to the one of the toggle; a filter that hides
    // one of them is cleared.
    function reveal(toggle) {
        if (openWay(toggle.parentElement)) {
            field.value = '';
            clearTimeout(timer);
            filter();
        }
        toggle.parentElement.scrollIntoView();
    }

    function numberOf(text) {
        return /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(text) ? parseFloat(text) : NaN;
    }

    // Numbers as numbers before texts, empty cells last in either order,
    // rows that compare the same in the order they had.
    function compareCells(a, b, order) {
        if (!a.text || !b.text)
            return (!a.text - !b.text) || a.index - b.index;
        var aNumber = !isNaN(a.number);
        var bNumber = !isNaN(b.number);
        var by = aNumber !== bNumber ? bNumber - aNumber
            : aNumber ? a.number - b.number
            : a.text.localeCompare(b.text, undefined, { numeric: true });
        return by * order || a.index - b.index;
    }

    // Sorts a table by the column of the heading; the next click on it
    // turns the order round.
    function sortBy(th) {
        var table = th.closest('table');
        var order = th.getAttribute('aria-sort') === 'ascending' ? -1 : 1;
        table.querySelectorAll('thead th[aria-sort]').forEach(function (other) { other.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', order > 0 ? 'ascending' : 'descending');
        var body = table.tBodies[0];
        var rows = Array.from(body.rows).map(function (row, i) {
            var cell = row.cells[th.cellIndex];
            var text = cell ? cell.textContent.trim() : '';
            return { row: row, text: text, number: numberOf(text), index: i };
        });
        rows.sort(function (a, b) { return compareCells(a, b, order); });
        var sorted = document.createDocumentFragment();
        rows.forEach(function (entry) { sorted.appendChild(entry.row); });
        body.appendChild(sorted);
    }

    // Opens the items of every changed page and list, and the way to them.
    function openChanged() {
        detached(function () { document.querySelectorAll('li.item-changed').forEach(openWay); });
    }

    document.addEventListener('click', function (event) {
        if (event.target.id === 'open-changed') {
            openChanged();
            return;
        }
        var heading = event.target.closest('.doc thead th');
        if (heading) {
            sortBy(heading);
            return;
        }
        var link = event.target.closest('a.shown');
        var toggle = link && document.getElementById(link.getAttribute('href').slice(1));
        if (toggle) {
            event.preventDefault();
            reveal(toggle);
        }
    });
    document.addEventListener('change', function (event) {
        if (event.target.classList.contains('toggle') && event.target.checked)
            render(event.target.parentElement.querySelector(':scope > .body'));
    });
    document.querySelectorAll('.toggle:checked').forEach(function (toggle) {
        render(toggle.parentElement.querySelector(':scope > .body'));
    });
    bar.hidden = false;
    // Table headings stay in sight below the search field.
    function placeHeadings() {
        document.documentElement.style.setProperty('--bar-height', bar.offsetHeight + 'px');
    }
    placeHeadings();
    window.addEventListener('resize', placeHeadings);
    document.querySelectorAll('.controls').forEach(function (controls) { controls.hidden = false; });
    field.addEventListener('input', function () {
        clearTimeout(timer);
        timer = setTimeout(filter, 150);
    });
}());
