// Builds a page's table when its item opens, and filters the menu tree, the
// page tables and the lists by text or key as the user types: the matching
// pages open (the first of them, while many match), their matching rows
// show with the hit marked, and Enter goes from one match to the next.
// Tables come as the text of noscript elements, which costs the browser next
// to nothing; the filter's index is built from that text while the browser
// is idle. Printing builds every table. A link to the item a page is shown
// under opens the way to it; a table's heading sorts it.
(function () {
    'use strict';
    var bar = document.getElementById('search-bar');
    var field = document.getElementById('search');
    var status = document.getElementById('search-status');
    var items = null;
    var units = [];
    var unitOf = new Map();
    var unitOfItem = new Map();
    var idle = window.requestIdleCallback || function (callback) {
        return setTimeout(function () { callback({ timeRemaining: function () { return 10; } }); }, 50);
    };
    var query = '';
    var timer = 0;
    // The matching items in document order, and where Enter has got to.
    var hits = [];
    var cursor = { hit: -1, target: -1 };
    var current = null;
    // Pages a search opens at most: thousands of open tables would keep the
    // browser busy for seconds.
    var openLimit = 50;
    var marksPerText = 100;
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

    // Takes the marks of an earlier search out of the element.
    function unmark(element) {
        element.querySelectorAll('mark').forEach(function (mark) {
            var parent = mark.parentNode;
            mark.replaceWith(mark.textContent);
            parent.normalize();
        });
    }

    // Marks the occurrences of the query in the element's texts, at most
    // marksPerText in each: a long value from a capture could hold a letter
    // a million times. A text whose lower case is of another length
    // is left unmarked: its places differ.
    function mark(element) {
        var walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        var texts = [];
        while (walker.nextNode())
            texts.push(walker.currentNode);
        texts.forEach(function (text) {
            var lower = text.data.toLowerCase();
            if (lower.length !== text.data.length)
                return;
            var places = [];
            for (var at = lower.indexOf(query); at >= 0 && places.length < marksPerText;
                 at = lower.indexOf(query, at + query.length))
                places.push(at);
            // From the end, so that the places before stay where they are.
            places.reverse().forEach(function (place) {
                var hit = text.splitText(place);
                hit.splitText(query.length);
                var marked = document.createElement('mark');
                hit.replaceWith(marked);
                marked.appendChild(hit);
            });
        });
    }

    // Marks the element as a hit of the query, or no longer; what an earlier
    // query marked is taken out first.
    function setHit(element, hit) {
        var wanted = hit ? query : '';
        if ((element.markedQuery || '') === wanted)
            return;
        if (element.markedQuery)
            unmark(element);
        element.markedQuery = wanted;
        element.classList.toggle('hit', hit);
        if (hit)
            mark(element);
    }

    // The hits are marked in the items a search opened or went to, not in
    // every table built before.
    function showRows(unit) {
        unit.rows.forEach(function (row) {
            if (!row.element)
                return;
            setHidden(row.element, !unit.own && !row.match);
            setHit(row.element, unit.marking && row.match);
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

    // Indexes an item; its parent came before it.
    function addUnit(li) {
        var toggle = li.firstElementChild.classList.contains('toggle') ? li.firstElementChild : null;
        var body = toggle && li.querySelector(':scope > .body');
        var source = body && body.querySelector(':scope > noscript');
        var unit = {
            li: li,
            toggle: toggle,
            body: body,
            head: li.querySelector(':scope > .head'),
            rows: source ? rowsOf(source.textContent) : [],
            parent: unitOfItem.get(li.parentElement.closest('li.item')) || null,
            own: true,
            shown: true,
            childShown: false,
            opening: false,
            marking: false
        };
        unit.text = headText(unit.head);
        unitOfItem.set(li, unit);
        units.push(unit);
        if (body) {
            unitOf.set(body, unit);
            if (source && source.rendered)
                attachRows(unit);
        }
    }

    // Items in document order, each before the items below it, while more
    // is allowed: the index is built while the browser is idle, and what is
    // left of it by the first search.
    function collect(more) {
        if (!items)
            items = document.querySelectorAll('li.item');
        while (units.length < items.length && more())
            addUnit(items[units.length]);
        return units.length === items.length;
    }

    function collectWhileIdle(deadline) {
        if (!collect(function () { return deadline.timeRemaining() > 1; }))
            idle(collectWhileIdle);
    }

    // Children before parents, so that a match shows the way down to it.
    // Counts the matching pages and lists, their matching rows and the
    // other items whose own text matches.
    function match() {
        var counts = { pages: 0, rows: 0, items: 0 };
        units.forEach(function (unit) { unit.childShown = false; });
        for (var i = units.length - 1; i >= 0; --i) {
            var unit = units[i];
            var rowMatch = false;
            unit.own = unit.text.indexOf(query) >= 0;
            unit.rows.forEach(function (row, r) {
                row.match = row.text.indexOf(query) >= 0;
                rowMatch = rowMatch || row.match;
                counts.rows += row.match && r > 0 ? 1 : 0;
            });
            unit.hit = unit.own || rowMatch;
            unit.shown = unit.hit || unit.childShown;
            if (unit.shown && unit.parent)
                unit.parent.childShown = true;
            if (unit.hit && unit.rows.length)
                ++counts.pages;
            else if (unit.hit)
                ++counts.items;
        }
        return counts;
    }

    // The first matches open, with the way down to them, and are marked.
    function chooseOpened() {
        hits = query ? units.filter(function (unit) { return unit.hit; }) : [];
        units.forEach(function (unit) {
            unit.opening = false;
            unit.marking = false;
        });
        hits.slice(0, openLimit).forEach(function (hit) {
            hit.opening = hit.rows.length > 0;
            hit.marking = true;
            for (var up = hit.parent; up && !up.opening; up = up.parent)
                up.opening = true;
        });
    }

    // Parents before children: what stands below a hidden item is left as
    // it is until its parent shows again.
    function show() {
        units.forEach(function (unit) {
            if (unit.parent && !unit.parent.shown)
                return;
            setHidden(unit.li, !unit.shown);
            setHit(unit.head, unit.marking && unit.own);
            showRows(unit);
            if (unit.opening && unit.toggle)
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

    function plural(count, one, many) {
        return count.toLocaleString('en') + ' ' + (count === 1 ? one : many);
    }

    function statusText(counts) {
        if (!query)
            return '';
        var parts = [plural(counts.pages, 'page', 'pages'), plural(counts.rows, 'row', 'rows')];
        if (counts.items)
            parts.push(plural(counts.items, 'other item', 'other items'));
        var text = counts.pages || counts.items ? parts.join(', ') : 'no match';
        if (counts.pages + counts.items > openLimit)
            text += '; the first ' + openLimit + ' are open, Enter goes on to the others';
        return text;
    }

    function filter() {
        clearTimeout(timer);
        timer = 0;
        query = field.value.trim().toLowerCase();
        collect(function () { return true; });
        var counts = match();
        chooseOpened();
        detached(show);
        cursor = { hit: -1, target: -1 };
        setCurrent(null);
        status.textContent = statusText(counts);
        field.setAttribute('data-filtered', query);
    }

    // What Enter stops at in a matching item: its head where it matches
    // itself, then its matching rows.
    function targetsOf(unit) {
        var targets = unit.own ? [unit.head] : [];
        unit.rows.forEach(function (row) {
            if (row.match && row.element)
                targets.push(row.element);
        });
        return targets;
    }

    function setCurrent(element) {
        if (current)
            current.classList.remove('current');
        current = element;
        if (current)
            current.classList.add('current');
    }

    // Goes to the next match, or with back the one before, opening and
    // marking its item.
    function jump(back) {
        if (timer || field.value.trim().toLowerCase() !== query)
            filter();
        if (!hits.length)
            return;
        var targets = cursor.hit >= 0 ? targetsOf(hits[cursor.hit]) : [];
        cursor.target += back ? -1 : 1;
        for (var tried = 0; !targets[cursor.target] && tried < hits.length; ++tried) {
            if (cursor.hit < 0)
                cursor.hit = back ? hits.length - 1 : 0;
            else
                cursor.hit = (cursor.hit + (back ? hits.length - 1 : 1)) % hits.length;
            var hit = hits[cursor.hit];
            openWay(hit.li);
            hit.marking = true;
            setHit(hit.head, hit.own);
            showRows(hit);
            targets = targetsOf(hit);
            cursor.target = back ? targets.length - 1 : 0;
        }
        if (!targets[cursor.target])
            return;
        setCurrent(targets[cursor.target]);
        current.scrollIntoView({ block: 'center' });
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
        var changed = document.querySelectorAll('li.item-changed');
        detached(function () { changed.forEach(openWay); });
    }

    // Paper shows every table: the style opens every item for print.
    function renderAll() {
        var bodies = document.querySelectorAll('li.item > .body');
        detached(function () { bodies.forEach(render); });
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
    window.addEventListener('beforeprint', renderAll);
    bar.hidden = false;
    document.querySelectorAll('.controls').forEach(function (controls) { controls.hidden = false; });
    idle(collectWhileIdle);
    field.addEventListener('input', function () {
        clearTimeout(timer);
        timer = setTimeout(filter, 150);
    });
    field.addEventListener('keydown', function (event) {
        if (event.key === 'Enter') {
            event.preventDefault();
            jump(event.shiftKey);
        }
    });
}());
