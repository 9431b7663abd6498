// A failed check's message goes beside the field it names, and the focus goes to that field,
// as the desktop screen does; a message that names no field goes to the general notice.

const general = () => document.getElementById('aviso');

/** The control that takes the focus for a field the server names, and its message element. */
function targetOf(field) {
    const filter = document.querySelector(`fieldset[data-lista="${field}"]`);
    if (filter) {
        return {
            control: filter.querySelector('input[value="lista"]'),
            message: filter.querySelector('.mensagem'),
        };
    }
    const control = document.getElementById(field);
    const message = document.getElementById(`erro-${field}`);
    return control && message ? { control, message } : null;
}

export function clearMessages() {
    for (const message of document.querySelectorAll('#ficha .mensagem'))
        message.textContent = '';
    for (const invalid of document.querySelectorAll('#ficha [aria-invalid="true"]'))
        invalid.removeAttribute('aria-invalid');
}

export function clearFieldMessage(field) {
    const target = targetOf(field);
    if (!target)
        return;
    target.message.textContent = '';
    target.control.removeAttribute('aria-invalid');
}

/** Shows text beside field (or as the general notice when field is unknown) and focuses it. */
export function showMessage(text, field) {
    const target = field ? targetOf(field) : null;
    if (!target) {
        general().textContent = text;
        general().scrollIntoView({ block: 'nearest' });
        return;
    }
    target.message.textContent = text;
    target.control.setAttribute('aria-invalid', 'true');
    // On a phone the field and its message may lie far from where she pressed: both are
    // brought to the screen, the message last so that it is never left below the edge.
    target.control.focus({ preventScroll: true });
    target.control.scrollIntoView({ block: 'nearest' });
    target.message.scrollIntoView({ block: 'nearest' });
}

/**
 * Shows an ApiError where it belongs, beside nearField when the server names no field (where
 * she is looking); the session's end is shown by the sign-in instead.
 */
export function showError(error, nearField = null) {
    if (error.status !== 401)
        showMessage(error.message, error.field || nearField);
}
