// The page: sign-in, then the criteria of the patient record sheet and its four outputs.
import { get, onSessionAnswer, onSessionLost, post, setCsrfToken } from './api.js';
import { createCodeListFilters } from './codelists.js';
import { clearMessages, showError, showMessage } from './fieldmessages.js';
import { PatientField } from './patient.js';
import { acceptDigits, presetPeriod } from './period.js';
import { endPreview, ReportRunner } from './reports.js';
import { SessionClock } from './sessionclock.js';
import { SignInForm } from './signin.js';

const element = (id) => document.getElementById(id);

const form = element('ficha');
const branch = element('filial');
const start = element('de');
const end = element('ate');
const layout = element('modelo');

const readCriteria = () => ({
    filial: branch.value,
    paciente: patient.value,
    de: start.value.trim(),
    ate: end.value.trim(),
});

const patient = new PatientField(() => branch.value, (from, to) => {
    start.value = from;
    end.value = to;
    criteriaChanged();
});
const filters = createCodeListFilters(readCriteria, () => criteriaChanged());
const filterValues = () => Object.fromEntries(filters.map((filter) => [filter.list, filter.value]));
const allCriteria = () => ({ ...readCriteria(), modelo: layout.value, ...filterValues() });
new ReportRunner([...document.querySelectorAll('button[data-formato]')], allCriteria);
const signIn = new SignInForm(resume);
const clock = new SessionClock(() => leave('Sessão encerrada. Entre de novo.'));
onSessionAnswer((seconds) => clock.restart(seconds));

// What she has given is kept on the server with her session, never in this browser (a
// tablet is shared), so that a reload or a new sign-in after an idle end gives it back.
const keepDelayMilliseconds = 300;
let keepTimer = null;
let restoring = false;

function criteriaChanged() {
    if (restoring || form.hidden)
        return;
    clearTimeout(keepTimer);
    keepTimer = setTimeout(() => {
        post('/api/criterios', allCriteria()).catch(() => {
            // Losing one save costs nothing: the next change saves everything again.
        });
    }, keepDelayMilliseconds);
}

async function restoreCriteria(kept) {
    if (!kept)
        return;
    restoring = true;
    try {
        if ([...branch.options].some((option) => option.value === kept.filial))
            branch.value = kept.filial;
        if ([...layout.options].some((option) => option.value === kept.modelo))
            layout.value = kept.modelo;
        for (const filter of filters)
            filter.restore(kept[filter.list]);
        if (kept.paciente) {
            patient.code.value = kept.paciente;
            await patient.validate();
        }
        // The check of the patient sets the period to the consultation day; hers comes after.
        start.value = kept.de ?? start.value;
        end.value = kept.ate ?? end.value;
    } finally {
        restoring = false;
    }
}

function fillSelect(select, options) {
    select.replaceChildren(...options.map(({ value, text }) => new Option(text, value)));
}

/** Opens the criteria on the server's session (with its default branch), else the sign-in. */
function resume() {
    return get('/api/sessao').then(enter, (error) => signIn.show(error.status === 401 ? '' : error.message));
}

async function enter(session) {
    setCsrfToken(session.csrf);
    let branches;
    let layouts;
    try {
        [branches, layouts] = await Promise.all([get('/api/filiais'), get('/api/modelos')]);
    } catch (error) {
        if (error.status !== 401)
            signIn.show(error.message);
        return;
    }
    fillSelect(branch, branches.filiais.map((b) => ({ value: b.codigo, text: `${b.codigo} – ${b.nome}` })));
    fillSelect(layout, layouts.modelos.map((m) => ({ value: m.codigo, text: `${m.codigo} – ${m.titulo}` })));
    if (session.filial && branches.filiais.some((b) => b.codigo === session.filial))
        branch.value = session.filial;
    element('nome-operador').textContent = `${session.nome || session.operador} (${session.operador})`;
    signIn.hide();
    element('operador-conectado').hidden = false;
    form.hidden = false;
    await restoreCriteria(session.criterios);
    (session.criterios?.paciente ? element('modelo') : branch).focus();
}

/** Takes every criterion and result off the page, then asks for a new sign-in. */
function leave(reason) {
    clearTimeout(keepTimer);
    clock.stop();
    setCsrfToken('');
    form.reset();
    patient.clear();
    filters.forEach((filter) => filter.reset());
    clearMessages();
    endPreview();
    element('andamento').textContent = '';
    form.hidden = true;
    element('operador-conectado').hidden = true;
    signIn.show(reason);
}

onSessionLost((error) => leave(error.message || 'Sua sessão terminou. Entre de novo.'));

branch.addEventListener('change', () => {
    clearMessages();
    patient.clearResults();
    patient.validate();
});
form.addEventListener('change', () => criteriaChanged());

for (const date of [start, end])
    acceptDigits(date);
/** Her patient's first and last consultation days, from the server; null when unknown. */
async function consultationDays() {
    if (!patient.value)
        return null;
    try {
        const { primeira, ultima } = await post('/api/consultas', { filial: branch.value, paciente: patient.value });
        return primeira ? { de: primeira, ate: ultima } : null;
    } catch (error) {
        showError(error, 'paciente');
        return null;
    }
}

for (const button of document.querySelectorAll('button[data-periodo]')) {
    button.addEventListener('click', async () => {
        const kind = button.dataset.periodo;
        const period = (kind === 'todas' && await consultationDays())
            || presetPeriod(kind, patient.consultation);
        if (!period) {
            showMessage('Informe o paciente: a última consulta é a dele.', 'paciente');
            return;
        }
        start.value = period.de;
        end.value = period.ate;
        clearMessages();
        criteriaChanged();
    });
}

element('sair').addEventListener('click', async () => {
    try {
        await post('/api/sair');
    } catch (error) {
        if (error.status !== 401) {
            showError(error);
            return;
        }
    }
    leave('Sessão encerrada.');
});

resume();
