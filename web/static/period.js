// The period's two dates: digits alone are enough (the slashes are put in as she types, so a
// numeric keypad suffices), and three ready periods fill both dates at once.

const twoDigits = (number) => String(number).padStart(2, '0');
export const dateText = (date) => `${twoDigits(date.getDate())}/${twoDigits(date.getMonth() + 1)}/${date.getFullYear()}`;

/** dd/mm/aaaa from the digits typed so far, a slash put after the day and after the month. */
export function withSlashes(digits) {
    const d = digits.slice(0, 8);
    let text = d.slice(0, 2);
    if (d.length >= 2)
        text += `/${d.slice(2, 4)}`;
    if (d.length >= 4)
        text += `/${d.slice(4)}`;
    return text;
}

// Only text the page itself could have written is rewritten; "1/3/2024" typed with her own
// slashes is left as she typed it.
const ownForm = /^(\d*|\d{2}\/\d*|\d{2}\/\d{2}\/\d*)$/;

export function acceptDigits(input) {
    input.addEventListener('input', (event) => {
        if (event.inputType?.startsWith('delete'))
            return;
        let typed = input.value;
        // Her own slash right after one the page put in counts once.
        if (event.data === '/' && typed.endsWith('//'))
            typed = typed.slice(0, -1);
        if (ownForm.test(typed))
            typed = withSlashes(typed.replace(/\//g, ''));
        if (typed !== input.value)
            input.value = typed;
    });
}

/** The dates of a ready period, or null when it needs a patient the server has not checked. */
export function presetPeriod(kind, lastConsultation, today = new Date()) {
    if (kind === 'ultima')
        return lastConsultation ? { de: lastConsultation, ate: lastConsultation } : null;
    if (kind === '12meses') {
        const from = new Date(today.getFullYear() - 1, today.getMonth(), today.getDate() + 1);
        return { de: dateText(from), ate: dateText(today) };
    }
    // Every consultation, when the server could not tell her patient's days: from before any
    // record this system can hold up to today, or up to her last consultation when later.
    const [day, month, year] = (lastConsultation || '').split('/').map(Number);
    const last = lastConsultation ? new Date(year, month - 1, day) : today;
    return { de: '01/01/1900', ate: dateText(last > today ? last : today) };
}
